// The converter: owns the coding objects, validates and holds the file
// names and the wave format, prepares and runs one conversion at a time and
// reports through its events.
//
// Error policy. Every fault reaches the user through exactly one of two
// paths, and each front end turns each into one message:
//
// - A box, shown through TUserInterface where the fault is found, after
//   which the code goes on in a defined way:
//     setting a track name that cannot be read: "File %s is not an valid
//       NAX track"; the name is emptied (EngineMessages::InvalidTrack);
//     setting a WAVE name whose file cannot be opened: "File %s is not a
//       valid WAV file"; the name is emptied (EngineMessages::InvalidWave);
//     a change of direction during a run: refused with a warning;
//     the run preparation: the overwrite question, "Conversion of this file
//       not possible" (not during a batch) and the disk-space warnings; the
//       run is refused, nothing is raised;
//     a frame in a stereo mode the decoder refuses: "Cannot process jointly
//       coded stereo mode"; the frame counts as not valid and the decode run
//       ends there, as at the end of the track (LastRunBrokenAt names it);
//     the coefficient file missing: shown once when the filter is built;
//       decode runs then end at their first frame, encode runs after it;
//     a WAVE stream read when it is not open: "File not open for reading!",
//       the read yields nothing.
// - An exception (platform/Exceptions.h), not caught by the converter:
//     a WAVE file the reader refuses (ERiffException) leaves SetWaveName,
//       CheckEncode and Encode, with the name emptied;
//     a track with too many fragments (EOutOfMemory) leaves SetTrackName,
//       with the name emptied;
//     any failure of a stream, the filter or a coder during a run (a short
//       frame, a failed write, an unsupported sample format) leaves Decode
//       or Encode; the converter is back in stStop, the output so far is
//       completed by its stream's destructor, and a failure to complete it
//       at the run's end is raised too (Complete).
// - Both, a box and then an exception, where the track reader finds a
//   fragment file missing or short, or a description it cannot read: the
//   box names the file; the exception then ends the opening of the track,
//   which setting a track name reports with its own box as above.
//
// The desktop program shows every box as it comes and every exception that
// leaves a handler in an error box. naxconv prints every box as one line
// "Caption: text" on stderr, every exception as one "Error: " line with the
// file it is about, and one result line per file on stdout; a fault that a
// box has reported gets no line of the tool's own besides.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "coding/CodingTables.h"
#include "coding/MpegFrame.h"
#include "coding/ZelkFrameDecoder.h"
#include "coding/ZelkFrameEncoder.h"
#include "engine/RunUserInterface.h"
#include "engine/Salvage.h"
#include "filter/ZelkFilter.h"
#include "platform/UserInterface.h"

namespace nax {

// Bytes of sample data a WAVE file can hold: its RIFF size field (file
// length - 8 = 36 + data) is unsigned 32-bit.
constexpr int64_t MaxWaveDataSize = 0xFFFFFFFFLL - 36;

enum TConverterState : uint8_t { stStop = 0, stDecoding = 1, stEncoding = 2, stAbort = 3 };
enum TConvertorMode : uint8_t { cmDecoding = 0, cmEncoding = 1 };

class TZelkConvertor;
class TMPEGStream;
class TRiffStream;
class TPCMSource;
class TPCMSink;
using TNotifyEvent = std::function<void(TZelkConvertor&)>;

// Sets the format of a WAVE stream being created, in the order the
// converter sets it: rate, channels, bits, bytes per second, block align.
void SetWaveOutputFormat(TRiffStream& wave, uint16_t sampleRate, int16_t channels, int16_t bitsPerSample);
// A new WAVE file of the format given.
std::unique_ptr<TRiffStream> CreateWaveOutput(const std::string& name, uint16_t sampleRate, int16_t channels,
                                              int16_t bitsPerSample, TUserInterface& ui);

class TZelkConvertor {
public:
    explicit TZelkConvertor(TUserInterface& ui, std::vector<std::string> coefficientFiles = {});
    TZelkConvertor(const TZelkConvertor&) = delete;
    TZelkConvertor& operator=(const TZelkConvertor&) = delete;

    // Published properties.
    int32_t FrameMax() const { return FrameMaxValue; }
    int32_t Processed() const { return ProcessedValue; }
    std::string GetStateAsStr() const;
    TConverterState State() const { return StateValue; }
    TConvertorMode ConvertorMode() const { return ModeValue; }
    void SetConvertorMode(TConvertorMode mode);
    TEncoderMode GetEncoderMode() const;
    void SetEncoderMode(TEncoderMode mode);

    TNotifyEvent OnFileNameChange;
    TNotifyEvent OnFrameFinished;
    TNotifyEvent OnStartFirstFrame;
    TNotifyEvent OnStateChange;

    void SetState(TConverterState state);
    void SetTrackName(const std::string& name);
    void SetWaveName(const std::string& name);
    const std::string& TrackName() const { return TrackNameValue; }
    const std::string& WaveName() const { return WaveNameValue; }
    std::string FormatDescription() const;
    bool BothNamesSet() const;

    void Decode();
    void Encode();

    // Run preparation and stopping.
    bool PrepareRun(int64_t dataSize);
    std::string ConfirmOverwrite(const std::string& name);
    bool DiskSpaceOk(int64_t frameCount, int64_t dataSize);
    std::string CheckDecode(const std::string& name);
    std::string CheckEncode(const std::string& name);
    void AbortRun();
    void ClearFileNames();

    // Wave format of the current WAVE file; plain public data, which the
    // programs set in one call.
    void SetWaveFormat(int16_t channels, uint16_t sampleRate, int16_t bitsPerSample)
    {
        Channels = channels;
        SampleRate = sampleRate;
        BitsPerSample = bitsPerSample;
    }
    int16_t Channels = 2;
    uint16_t SampleRate = 44100;
    int16_t BitsPerSample = 16;
    // Set and cleared only through the scopes of engine/RunScope.h.
    bool BatchActive = false;
    bool Preparing = false;

    // A decode run that met a frame it could not use before the track's
    // end: the number of that frame and the frames the track holds. Both 0
    // when the last run reached its end, was stopped or did not start.
    int32_t LastRunBrokenAt = 0;
    int32_t LastRunFramesExpected = 0;
    // The fragment file the last encode run created, as its path was built
    // (the track's directory and the bare name); empty when it made none.
    std::string LastRunFragment;

    // The free bytes of the file system holding a directory (-1 when it does
    // not exist); DiskFree unless replaced.
    std::function<int64_t(const std::string&)> FreeBytesQuery;

    // Threads a run may use in all: 1 runs it on the calling thread alone;
    // more decode (and encode) frames side by side, with output, events and
    // stops exactly as on one thread.
    int32_t Workers = 1;

    // Decoding past damage (engine/Salvage.h); off unless set. A track
    // whose fragments are missing, unreadable or short is then still
    // accepted, a decode run gives exactly the track's frames, and the
    // frames it could not use are silent frames, listed after the run in
    // LastRunConcealed. The texts of the damaged fragments are shown as
    // warnings when the run opens the track.
    bool Salvage = false;
    TConcealedFrames LastRunConcealed;

    // Opens the input of an encode (its selection, its checks and its run)
    // by name; errors as the WAVE reader raises them. Unset, the input is a
    // WAVE file read as it stands; a front end may give a source that
    // converts other files while they are read.
    std::function<std::unique_ptr<TPCMSource>(const std::string& name, TUserInterface& ui)> OpenInput;
    std::unique_ptr<TPCMSource> OpenInputSource(const std::string& name);
    // Creates the output of a decode run by name, in the format given (the
    // samples of one frame are handed over as a WAVE file holds them).
    // Unset, the output is a new WAVE file (CreateWaveOutput); a front end
    // may write the WAVE stream elsewhere (a pipe) or give a sink that
    // stores the samples in another format.
    std::function<std::unique_ptr<TPCMSink>(const std::string& name, uint16_t sampleRate, int16_t channels,
                                            int16_t bitsPerSample, TUserInterface& ui)>
        OpenOutput;
    // True for an output name whose file has no size limit; its decode is
    // not held to the largest WAVE data chunk. Unset, every output is a WAVE
    // file and is.
    std::function<bool(const std::string& name)> OutputUnlimited;

    TUserInterface& UI;
    // What the input track shows, held while helper threads read it.
    TRunUserInterface TrackUI{UI};
    // The coding objects of this converter, in the order they are built.
    CodingTables Tables;
    TSubbandBlock Block;
    TMPEGFrame Frame;
    TZelkFilter Filter;
    TZelkFrameDecoder Decoder;
    TZelkFrameEncoder Encoder;

private:
    void DecodeLoop(TMPEGStream& track, TPCMSink& wave);
    void SalvageDecodeLoop(TMPEGStream& track, TPCMSink& wave);
    void ParallelDecodeLoop(TMPEGStream& track, TPCMSink& wave, TRunUserInterface& trackUI);
    bool CanEncodeInParallel(const TPCMSource& wave) const;
    void ParallelEncodeLoop(TPCMSource& wave, TMPEGStream& track);
    void EncodeLoop(TPCMSource& wave, TMPEGStream& track);
    void Raise(const TNotifyEvent& event);
    // The start of every run loop, as its events show it: the filter's
    // history cleared, the state set (stDecoding or stEncoding), the frame
    // counter at the first frame and OnStartFirstFrame raised.
    void BeginRun(TConverterState state);

    int32_t ProcessedValue = 0;
    int32_t FrameMaxValue = 0;
    TConvertorMode ModeValue = cmDecoding;
    TConverterState StateValue = stStop;
    std::string TrackNameValue;
    std::string WaveNameValue;
};

} // namespace nax
