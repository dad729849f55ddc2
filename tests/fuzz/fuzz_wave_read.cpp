// libFuzzer entry: arbitrary bytes as a WAVE file, opened and read frame by frame.
#include <cstddef>
#include <cstdint>

#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static naxfuzz::Converter converter;
    naxfuzz::WaveFile(converter, data, size);
    return 0;
}
