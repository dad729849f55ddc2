// A whole NAX track as one stream of coded frames (mode 0), or a new track
// being written: fragment, level file and description (mode 0xFFFF).
//
// The stream leads two lives, and some fields serve both under one name:
//   reading  its own file is unused; Track is the parsed description,
//            DataFile the fragment of the current entry, Silence the source
//            of silence entries, NextEntry / Remaining / FrameSize the
//            position in the track;
//   writing  its own file is the new fragment, LevelFile the new level
//            file, DataFile the new track description (written when the
//            track is completed); Track, Silence, NextEntry, Remaining and
//            FrameSize are unused.
// Every stream error raised here carries in FileName the file it is about.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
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
    // salvage (reading only): a fragment that is missing, unreadable or
    // short does not refuse the track; the frames it cannot give are
    // delivered as silent frames and marked damaged (FrameDamaged), and
    // what was wrong is kept in DamageNotes instead of being shown.
    TMPEGStream(const std::string& fileName, uint16_t mode, TUserInterface& ui, bool salvage = false);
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
    // Salvage: whether frame index (from 0) of the track is one its
    // fragment could not give. Known for every frame read so far and for
    // every frame of a fragment found missing or short when the track was
    // opened.
    bool FrameDamaged(int64_t index) const;
    // Salvage: one text per damaged fragment, in the order found.
    const std::vector<std::string>& DamageNotes() const { return Notes; }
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

    // Writing: the new fragment's bare name (AFnnnnnn.MPP). Reading: unused.
    std::string FragmentName;
    // Both: the directory of the track description, with its trailing '/';
    // reading finds the fragments there.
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
    // Salvage: frames [first, end) of entry index are damaged.
    void MarkDamaged(int index, int64_t first, int64_t end);
    // Salvage: the rest of the current entry, from byte offset `at` of its
    // frames on, comes from the silence source.
    void ConcealRestOfEntry(int64_t at);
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
    // Reading: the parsed track description (entries and rate). Writing:
    // none.
    std::unique_ptr<TNAXTrkStream> Track;
    // Reading: the fragment file of the current entry, kept open while a
    // silence entry is read and replaced when the next fragment entry
    // begins. Writing: the new track description (a TNAXTrkStream created
    // in mode 0xFFFF), written by CompleteTrack.
    std::unique_ptr<TFileStream> DataFile;
    // Writing: the new level file, one 16-bit word per frame; its presence
    // marks a stream that is writing. Reading: none.
    std::unique_ptr<TFileStream> LevelFile;
    // Reading: the index of the entry after the current one (1 while the
    // first entry is read). Writing: unused.
    int16_t NextEntry = 0;
    // Reading: the bytes of the current entry not yet delivered; 64 bits,
    // since frames x frame size may pass 2^31. Writing: unused.
    int64_t Remaining = 0;
    // Reading: the bytes of one frame at the track's rate (384, 420, 576).
    // Writing: unused (every frame written is WrittenFrameSize).
    int32_t FrameSize = 420;
    // Reading: the generator of silent frames, made at the first silence
    // entry and reset at each later one. Writing: none.
    std::unique_ptr<TSilenceStream> Silence;
    // Writing: what has not yet gone to the fragment and the level file.
    std::vector<uint8_t> FragmentBuffer;
    std::vector<uint8_t> LevelBuffer;
    int64_t FragmentBytesOnDisk = 0;
    int64_t LevelWordsOnDisk = 0;
    // The file whose write came up short: nothing more goes to the disk but
    // the track's completion.
    std::string FailedFile;
    int FailedErrno = 0; // why its write came up short

    // Reading: whether the current entry's bytes come from the silence
    // source.
    bool SilentNow = false;
    // Salvage (reading only): the frames each entry's fragment can give
    // (-1: all of them), the track's index of each entry's first frame, the
    // damaged frames as ranges [first, end) by first, the bytes of the
    // current entry delivered as silence once its fragment's part is used
    // up, and the entry's length in bytes.
    bool Salvage = false;
    std::vector<int64_t> GoodFrames;
    std::vector<int64_t> EntryFirst;
    std::map<int64_t, int64_t> Damaged;
    int64_t ConcealAfter = 0;
    int64_t EntryBytes = 0;
    std::vector<std::string> Notes;
};

} // namespace nax
