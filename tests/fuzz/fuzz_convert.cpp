// libFuzzer entry: arbitrary bytes as a sound file for naxconv's encode input.
#include <cstddef>
#include <cstdint>

#include "ConvertTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static naxfuzz::Converter converter;
    naxfuzz::ConvertInput(converter, data, size);
    return 0;
}
