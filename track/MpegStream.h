// A whole NAX track as one stream of coded frames (mode 0), or a new track
// being written: fragment, level file and description (mode 0xFFFF).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/FileStream.h"
#include "platform/UserInterface.h"
#include "track/NaxTrkStream.h"
#include "track/SilenceStream.h"

namespace nax {

class TMPEGStream : public TFileStream {
public:
    TMPEGStream(const std::string& fileName, uint16_t mode, TUserInterface& ui);
    ~TMPEGStream() override; // completes a track being written

    // Reading: the next count bytes of the track; 0 at its end. Never raises
    // a stream error.
    int32_t Read(void* buffer, int32_t count) override;
    // Writing: appends to the fragment file; a short write raises EStreamError
    // naming the file.
    int32_t Write(const void* buffer, int32_t count) override;
    // Appends count body bytes to the fragment and the level word to the level file.
    void WriteFrame(const void* buffer, int32_t count, uint16_t level);
    // Sum of the entries' frames; never negative.
    int32_t FrameCount() const;
    int32_t GetFrameSize() const { return FrameSize; }
    const TNAXTrkStream* TrackDescription() const { return Track.get(); }

    // The bare name of the lowest free fragment AF000001.MPP .. AF089999.MPP in dir.
    static std::string FindFreeFragmentName(const std::string& dir);

    std::string FragmentName;
    std::string TrackDir;

private:
    void CheckEntry(int index);
    void OpenNextEntry();
    std::string EntryPath(int index) const;
    void CompleteTrack();

    TUserInterface& UI;
    std::unique_ptr<TNAXTrkStream> Track;
    std::unique_ptr<TFileStream> DataFile;
    std::unique_ptr<TFileStream> LevelFile;
    int16_t NextEntry = 0;
    int32_t Remaining = 0;
    int32_t FrameSize = 420;
    std::unique_ptr<TSilenceStream> Silence;
};

} // namespace nax
