// libFuzzer entry: arbitrary bytes as a track description (.TRK).
#include <cstddef>
#include <cstdint>

#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static naxfuzz::Converter converter;
    naxfuzz::TrackDescription(converter, data, size);
    return 0;
}
