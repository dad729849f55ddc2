// Helpers of the hardening tests: real coded tracks and WAVE files, file
// hashes and directory snapshots, and the checks that a written WAVE file or
// track is complete (naxconv runs through naxtest::Naxconv).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "TrackText.h"
#include "engine/Zelkcon.h"

// The fuzz targets' bodies and checks, with the build's coefficient file.
#define NAX_FUZZ_COEFFICIENT_FILE ::naxtest::CoefficientFile()
#include "../fuzz/FuzzTargets.h"

namespace hardening {

// The number of file descriptors this process has open: equal before and
// after a run when the run closed every file it opened.
int OpenFileDescriptors();

// 64-bit FNV-1a of a file's bytes.
uint64_t HashFile(const std::string& path);

// Every file and symbolic link under root (relative name -> size and hash;
// a link's target for a link). Directories appear with a trailing '/'.
using Snapshot = std::map<std::string, std::string>;
Snapshot TakeSnapshot(const std::string& root);
// The names that differ between two snapshots: new, changed or gone.
std::vector<std::string> Changes(const Snapshot& before, const Snapshot& after);

// PCM bytes of `frames` whole frames of a two-tone signal in the format.
std::vector<uint8_t> TonePcm(int channels, uint32_t rate, int bits, int frames);
// A canonical WAVE file of that signal; returns path.
std::string WriteToneWave(const std::string& path, int channels, uint32_t rate, int bits, int frames);

// A track of real coded audio: a tone of `frames` frames encoded by the
// converter into dir (a new fragment AF00000n.MPP and its level file);
// returns the track's path.
std::string EncodeToneTrack(const std::string& dir, const std::string& name, int frames,
                            nax::TEncoderMode mode = nax::emAdaptive);

// A converter on a recording user interface with the build's coefficient
// file and plenty of free disk space.
struct RecordingConverter {
    RecordingConverter();
    naxtest::RecordingUserInterface UI;
    nax::TZelkConvertor Conv;
    int Frames = 0; // OnFrameFinished calls of the last run
    bool Started = false;
    int Errno = 0; // the system's error number the last run's failure carried
};

// Decodes track to wave with the converter (16-bit stereo unless given).
// Returns the message of an exception that left the run, else "".
std::string DecodeWith(RecordingConverter& c, const std::string& track, const std::string& wave, int channels = 2,
                       int bits = 16);
std::string EncodeWith(RecordingConverter& c, const std::string& wave, const std::string& track,
                       nax::TEncoderMode mode = nax::emFixed);

// The sample data bytes of a written WAVE file, after checking that it is
// complete (sizes filled in, canonical header).
std::vector<uint8_t> WaveData(const std::string& path);
// Checks a track the program wrote: description, fragment and level file
// agree on the whole frames, every frame reads as valid. Returns the frames.
int32_t CheckWrittenTrack(const std::string& trackPath, const std::string& stem = "AF000001");

// The stem's fragment bytes after the 2-byte tag.
std::vector<uint8_t> FragmentFrames(const std::string& dir, const std::string& stem = "AF000001");

} // namespace hardening
