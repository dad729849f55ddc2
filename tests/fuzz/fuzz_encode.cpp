// libFuzzer entry: arbitrary PCM samples encoded to a new track with either allocation.
#include <cstddef>
#include <cstdint>

#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static naxfuzz::Converter converter;
    naxfuzz::EncodePcm(converter, data, size);
    return 0;
}
