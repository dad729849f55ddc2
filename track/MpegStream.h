// A whole NAX track as one stream of coded frames (mode 0), or a new track
// being written: fragment, level file and description (mode 0xFFFF).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileStream.h"
#include "platform/UserInterface.h"
#include "track/NaxTrkStream.h"
#include "track/SilenceStream.h"

namespace nax {

class TMPEGStream : public TFileStream {
public:
    TMPEGStream(const std::string& fileName, uint16_t mode, TUserInterface& ui);
    ~TMPEGStream() override; // completes a track being written; never throws
    // Writing: completes the track now (the track description written, all
    // three files closed) and raises EStreamError naming the description
    // when it could not be written. The destructor then has nothing left to do.
    void Complete();

    // Reading: the next count bytes of the track; 0 at its end. Never raises
    // a stream error.
    int32_t Read(void* buffer, int32_t count) override;
    // Writing: appends to the fragment file. Fragment and level file are
    // written through a buffer that goes to the disk after whole frames; a
    // write that comes up short raises EStreamError naming the file, then or
    // at Complete.
    int32_t Write(const void* buffer, int32_t count) override;
    // Appends count body bytes to the fragment and the level word to the
    // level file.
    void WriteFrame(const void* buffer, int32_t count, uint16_t level);
    // Sum of the entries' frames; never negative, at most INT32_MAX.
    int32_t FrameCount() const;
    int32_t GetFrameSize() const { return FrameSize; }
    const TNAXTrkStream* TrackDescription() const { return Track.get(); }

    // The bare name of the lowest free fragment AF000001.MPP .. AF089999.MPP
    // in dir (empty: the current directory). A name is taken when a file of
    // that name exists, in any case of letters. Raises EStreamError when all
    // are taken.
    static std::string FindFreeFragmentName(const std::string& dir);
    // The lowest number 1 .. 89999 that is not taken; 0 when all are.
    static int32_t LowestFreeFragmentNumber(const std::function<bool(int32_t)>& taken);
    // The same search from number `from` on.
    static int32_t LowestFreeFragmentNumber(const std::function<bool(int32_t)>& taken, int32_t from);

    std::string FragmentName;
    std::string TrackDir;

private:
    void OpenForReading(const std::string& fileName);
    void CreateTrack(const std::string& fileName);
    void CheckEntry(int index);
    void OpenNextEntry();
    // The fragment path of an entry as built: track directory, stem, ".MPP".
    std::string EntryPath(int index) const;
    // The "not enough data" test of an entry against its fragment's size.
    void CheckLength(int index, int64_t size, const std::string& path);
    // Writes the description; false when it did not reach the disk.
    bool CompleteTrack() noexcept;
    void CloseWrittenTrack();
    // Puts the buffered fragment bytes on the disk, then the level words of
    // the frames whose bytes all reached it. The name of the file that
    // came up short, or empty.
    std::string FlushWrites() noexcept;
    // The level words of the frames whose bytes are all on the disk; false
    // when the level file came up short.
    bool FlushLevels() noexcept;

    TUserInterface& UI;
    std::unique_ptr<TNAXTrkStream> Track;
    std::unique_ptr<TFileStream> DataFile;
    std::unique_ptr<TFileStream> LevelFile;
    int16_t NextEntry = 0;
    int64_t Remaining = 0; // 64 bits: frames x frame size may pass 2^31
    int32_t FrameSize = 420;
    std::unique_ptr<TSilenceStream> Silence;
    // Writing: what has not yet gone to the fragment and the level file.
    std::vector<uint8_t> FragmentBuffer;
    std::vector<uint8_t> LevelBuffer;
    int64_t FragmentBytesOnDisk = 0;
    int64_t LevelWordsOnDisk = 0;
    // The file whose write came up short: nothing more goes to the disk but
    // the track's completion.
    std::string FailedFile;
};

} // namespace nax
