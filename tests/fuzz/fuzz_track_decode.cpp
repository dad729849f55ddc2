// libFuzzer entry: arbitrary fragment bytes behind a fixed track description, decoded.
#include <cstddef>
#include <cstdint>

#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static naxfuzz::Converter converter;
    naxfuzz::TrackFixedDescription(converter, data, size);
    return 0;
}
