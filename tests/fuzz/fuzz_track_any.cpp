// libFuzzer entry: a fuzzed track description with a fuzzed fragment, read and decoded.
#include <cstddef>
#include <cstdint>

#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static naxfuzz::Converter converter;
    naxfuzz::TrackAnyDescription(converter, data, size);
    return 0;
}
