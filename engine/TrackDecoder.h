// A track decoded frame by frame into memory, exactly as a decode run
// decodes it, for listening and for level pictures: no WAVE file, no box.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "coding/CodingTables.h"
#include "coding/MpegFrame.h"
#include "coding/ZelkFrameDecoder.h"
#include "filter/ZelkFilter.h"
#include "platform/UserInterface.h"

namespace nax {

class TMPEGStream;

// Noted, never shown: what the coding objects would put in a box.
class TSilentUserInterface : public TUserInterface {
public:
    TModalResult MessageDlg(const std::string& message, TMsgDlgType, TMsgDlgButtons) override
    {
        LastMessage = message;
        return TModalResult::mrOk;
    }
    std::optional<std::string> SaveDialog(const TSaveDialogRequest&) override { return std::nullopt; }
    void ProcessMessages() override {}
    void MessageBeep() override {}
    std::string LastMessage;
};

class TTrackDecoder {
public:
    // coefficientFiles as for the filter (empty: the program's own).
    explicit TTrackDecoder(std::vector<std::string> coefficientFiles = {});
    ~TTrackDecoder();
    TTrackDecoder(const TTrackDecoder&) = delete;
    TTrackDecoder& operator=(const TTrackDecoder&) = delete;

    // Opens the track and positions it at frame `first` (counted from 0).
    // The frames before it are read but not decoded, except the last two,
    // which bring the filter's history to where a run from the start would
    // have it (to within rounding). False, with Error set, when the track
    // cannot be opened or the coefficients cannot be read.
    bool Open(const std::string& path, int32_t first = 0);
    void Close();

    enum class TStep { tsDecoded, tsDamaged, tsEnd };
    // Reads the next frame (always a whole frame of the track's size) and
    // decodes it into Pcm(): 384 stereo pairs, 16-bit values. A frame a
    // decode run would stop at gives silence, and the frame after it starts
    // from a cleared history.
    TStep Step();
    // As a decode run: the next frame decoded, false at the end of the
    // track and from a frame the run would stop at on.
    bool NextFrame();
    const int32_t* Pcm() const { return Filter.GetPCMSamples(); }
    // The frame as 16-bit little-endian stereo bytes, as a decode to a 16-bit
    // stereo WAVE file writes it (1536 bytes).
    const uint8_t* PcmBytes();

    int32_t FrameCount() const { return Frames; }
    int32_t SampleRate() const { return Rate; }
    // The number (from 0) of the frame NextFrame decodes next.
    int32_t Position() const { return Next; }
    const std::string& Error() const { return ErrorText; }

private:
    TSilentUserInterface UI;
    CodingTables Tables;
    TSubbandBlock Block;
    TMPEGFrame Frame;
    TZelkFilter Filter;
    TZelkFrameDecoder Decoder;
    std::unique_ptr<TMPEGStream> Track;
    int32_t Frames = 0;
    int32_t Rate = 44100;
    int32_t Next = 0;
    bool Stopped = false;
    std::vector<uint8_t> Bytes; // one frame as read
    std::string ErrorText;
};

// The level word of a decoded frame as the encoder measures its input:
// per channel the largest magnitude in the encoder's 18-bit scale (4 times
// the 16-bit value), divided by 512, at most 255; low byte left, high
// byte right.
uint16_t LevelOfPcm(const int32_t* pcm);

} // namespace nax
