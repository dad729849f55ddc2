// The converter: owns the coding objects, validates and holds the file
// names and the wave format, prepares and runs one conversion at a time and
// reports through its events.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "coding/CodingTables.h"
#include "coding/MpegFrame.h"
#include "coding/ZelkFrameDecoder.h"
#include "coding/ZelkFrameEncoder.h"
#include "filter/ZelkFilter.h"
#include "platform/UserInterface.h"

namespace nax {

// Bytes of sample data a WAVE file can hold: its RIFF size field (file
// length - 8 = 36 + data) is unsigned 32-bit.
constexpr int64_t MaxWaveDataSize = 0xFFFFFFFFLL - 36;
// The warning for a decode whose output would not fit into a WAVE file.
extern const char* const WaveTooLargeMessage;

enum TConverterState : uint8_t { stStop = 0, stDecoding = 1, stEncoding = 2, stAbort = 3 };
enum TConvertorMode : uint8_t { cmDecoding = 0, cmEncoding = 1 };

class TZelkConvertor;
class TMPEGStream;
class TRiffStream;
using TNotifyEvent = std::function<void(TZelkConvertor&)>;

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

    // The free bytes of the file system holding a directory (-1 when it does
    // not exist); DiskFree unless replaced.
    std::function<int64_t(const std::string&)> FreeBytesQuery;

    TUserInterface& UI;
    // The coding objects of this converter, in the order they are built.
    CodingTables Tables;
    TSubbandBlock Block;
    TMPEGFrame Frame;
    TZelkFilter Filter;
    TZelkFrameDecoder Decoder;
    TZelkFrameEncoder Encoder;

private:
    void DecodeLoop(TMPEGStream& track, TRiffStream& wave);
    void EncodeLoop(TRiffStream& wave, TMPEGStream& track);
    void Raise(const TNotifyEvent& event);

    int32_t ProcessedValue = 0;
    int32_t FrameMaxValue = 0;
    TConvertorMode ModeValue = cmDecoding;
    TConverterState StateValue = stStop;
    std::string TrackNameValue;
    std::string WaveNameValue;
};

} // namespace nax
