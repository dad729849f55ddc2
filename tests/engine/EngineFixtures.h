// Small tracks and WAVE files for the converter tests, and a converter
// whose events are recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LittleEndian.h"
#include "TestSupport.h"
#include "TrackText.h"
#include "engine/Zelkcon.h"

namespace enginetest {

// The header bytes of a frame of the given rate marker.
std::vector<uint8_t> FrameHeader(const std::string& rate);
int32_t FrameBytes(const std::string& rate);

// Writes dir/NAME.TRK and dir/STEM.MPP holding the given frames (each a whole
// frame of FrameBytes(rate) bytes). Returns the track's path.
std::string WriteTrack(const std::string& dir, const std::string& name, const std::vector<std::vector<uint8_t>>& frames,
                       const std::string& rate = "44", const std::string& stem = "AF000001");
// n silent frames (header and zero body).
std::vector<std::vector<uint8_t>> SilentFrames(int n, const std::string& rate = "44");

// A canonical 44-byte-header PCM WAVE file; the data bytes as given.
std::vector<uint8_t> WaveBytes(int channels, int rate, int bits, const std::vector<uint8_t>& data);
std::string WriteWave(const std::string& path, int channels, int rate, int bits, const std::vector<uint8_t>& data);
// dataBytes of a sine tone in the format, little-endian samples.
std::vector<uint8_t> SineData(int channels, int rate, int bits, size_t dataBytes);

// Checks that a written WAVE file is complete: sizes filled in, data chunk
// of dataSize bytes.
void ExpectCompleteWave(const std::string& path, uint32_t dataSize);

// A converter on a recording user interface with the build's coefficient
// file, its events recorded.
class ConvertorFixture : public ::testing::Test {
protected:
    ConvertorFixture();
    void SetUp() override;

    naxtest::RecordingUserInterface UI;
    nax::TZelkConvertor Conv;
    std::string Dir;
    std::vector<nax::TConverterState> States;
    std::vector<int32_t> FinishedAt;
    int Starts = 0;
    int NameChanges = 0;
};

} // namespace enginetest
