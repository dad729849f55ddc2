#include "track/MpegStream.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/FileNames.h"
#include "track/FrameFormat.h"
#include "track/TrackMessages.h"

namespace nax {

namespace {

constexpr int32_t FirstFragmentNumber = 1;
constexpr int32_t LastFragmentNumber = 89999;
// Fragment bytes gathered before they go to the disk.
constexpr size_t FlushThreshold = 65536;

std::string FragmentStem(int32_t number)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "AF%06d", static_cast<int>(number));
    return buf;
}

// The number of a name of the form AF<6 digits>.MPP in any case of letters,
// or 0.
int32_t FragmentNumberOf(const std::string& name)
{
    if (name.size() != 12 || !SameTextIgnoringCase(name.substr(0, 2), "AF") ||
        !SameTextIgnoringCase(name.substr(8), ".MPP"))
        return 0;
    int32_t n = 0;
    for (size_t i = 2; i < 8; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

// A name is in use when the directory holds an entry of that name that is
// not a directory: an ordinary file, or a link, even one that leads nowhere
// (a new file must never be created through it).
bool NameInUse(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    return !(::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

std::string WriteErrorText(const std::string& fileName)
{
    return FormatMessage(TrackMessages::CannotWriteFile, fileName);
}

// The error of a write to the file that came up short, with the system's
// reason when it told one.
EStreamError WriteError(const std::string& fileName, int error)
{
    return EStreamError(WriteErrorText(fileName), error, fileName);
}

} // namespace

TMPEGStream::TMPEGStream(const std::string& fileName, uint16_t mode, TUserInterface& ui, bool salvage)
    : TFileStream(), UI(ui)
{
    Salvage = salvage && mode == fmOpenRead;
    if (mode == fmOpenRead)
        OpenForReading(fileName);
    else if (mode == fmCreate)
        CreateTrack(fileName);
    else
        throw EStreamError(PlatformMessages::InvalidStreamMode, 0, fileName);
}

TMPEGStream::~TMPEGStream()
{
    Silence.reset();
    Track.reset();
    if (LevelFile) {
        // A failure already raised is not shown again.
        const std::string failed = FlushWrites();
        if (!failed.empty())
            UI.ShowError(WriteErrorText(failed));
        if (!CompleteTrack())
            UI.ShowError(WriteErrorText(DataFile->FileName()));
    }
    CloseWrittenTrack();
}

void TMPEGStream::CloseWrittenTrack()
{
    LevelFile.reset();
    DataFile.reset();
    CloseOwnFile();
}

void TMPEGStream::Complete()
{
    if (!LevelFile)
        return;
    FlushWrites();
    const std::string failed = FailedFile;
    const bool ok = CompleteTrack();
    const std::string name = DataFile ? DataFile->FileName() : std::string();
    const int error = DataFile ? DataFile->WriteErrorNumber() : 0;
    CloseWrittenTrack();
    if (!failed.empty())
        throw WriteError(failed, FailedErrno);
    if (!ok)
        throw WriteError(name, error);
}

// ---------------------------------------------------------------- reading

void TMPEGStream::OpenForReading(const std::string& fileName)
{
    Silence.reset();
    TrackDir = ExtractFilePath(ExpandFileName(fileName));
    LevelFile.reset();
    try {
        Track = std::make_unique<TNAXTrkStream>(fileName, fmOpenRead);
    } catch (const EStreamError&) {
        Track.reset(); // unreadable: a track without entries
    }
    if (Track) {
        FrameSize = FrameRateOfCode(Track->RateCode()).FrameSize;
    }
    NextEntry = 0;
    if (!Track || Track->EntryCount() == 0)
        throw EStreamError(TrackMessages::NotAValidTrack, 0, fileName);
    if (Salvage) {
        GoodFrames.assign(static_cast<size_t>(Track->EntryCount()), -1);
        int64_t first = 0;
        for (int i = 0; i < Track->EntryCount(); ++i) {
            EntryFirst.push_back(first);
            first += std::max<int32_t>(Track->EntryFrames(i), 0);
        }
    }
    for (int i = 0; i < Track->EntryCount(); ++i)
        CheckEntry(i);
    OpenNextEntry();
}

void TMPEGStream::MarkDamaged(int index, int64_t first, int64_t end)
{
    first += EntryFirst[static_cast<size_t>(index)];
    end += EntryFirst[static_cast<size_t>(index)];
    if (first >= end)
        return;
    // Joined with the ranges it touches or overlaps.
    auto it = Damaged.upper_bound(first);
    if (it != Damaged.begin() && std::prev(it)->second >= first)
        --it;
    while (it != Damaged.end() && it->first <= end) {
        first = std::min(first, it->first);
        end = std::max(end, it->second);
        it = Damaged.erase(it);
    }
    Damaged.emplace(first, end);
}

bool TMPEGStream::FrameDamaged(int64_t index) const
{
    auto it = Damaged.upper_bound(index);
    return it != Damaged.begin() && std::prev(it)->second > index;
}

void TMPEGStream::ConcealRestOfEntry(int64_t at)
{
    const int k = NextEntry - 1;
    MarkDamaged(k, at / FrameSize, EntryBytes / FrameSize);
    Remaining = EntryBytes - at;
    ConcealAfter = 0;
    if (!Silence)
        Silence = std::make_unique<TSilenceStream>(FrameSize);
    Silence->Position = static_cast<int32_t>(at % FrameSize) % Silence->PatternLength;
    SilentNow = true;
}

std::string TMPEGStream::EntryPath(int index) const
{
    return ChangeFileExt(TrackDir + Track->EntryName(index), ".MPP");
}

void TMPEGStream::CheckLength(int index, int64_t size, const std::string& path)
{
    // In 64 bits, and a negative number of frames or first frame never
    // passes: it would mean a position before the fragment's first frame.
    int64_t frames = Track->EntryFrames(index);
    int64_t start = Track->EntryStart(index);
    int64_t required = (frames + start) * FrameSize + 2;
    if (frames < 0 || start < 0 || required > size) {
        UI.ShowError(FormatMessage(TrackMessages::NotEnoughDataInFile, path));
        throw EStreamError(TrackMessages::NotEnoughData, 0, path);
    }
}

void TMPEGStream::CheckEntry(int index)
{
    std::string path = EntryPath(index);
    if (ExtractFileName(path) == "Silence.MPP")
        return;
    path = ResolveFileNameCase(path);
    int64_t size = 0;
    {
        std::unique_ptr<TFileStream> file;
        try {
            file = std::make_unique<TFileStream>(path, fmOpenRead);
        } catch (const EStreamError& e) {
            if (Salvage) {
                Notes.push_back(FormatMessage(TrackMessages::MissingDataFile, path) +
                                (e.Errno ? "(" + std::string(std::strerror(e.Errno)) + ")" : std::string()));
                GoodFrames[static_cast<size_t>(index)] = 0;
                MarkDamaged(index, 0, std::max<int32_t>(Track->EntryFrames(index), 0));
                return;
            }
            UI.ShowError(FormatMessage(TrackMessages::MissingDataFile, path));
            throw;
        }
        size = file->Size();
    }
    if (Salvage) {
        // The whole frames the fragment holds from the entry's first on.
        const int64_t frames = std::max<int32_t>(Track->EntryFrames(index), 0);
        const int64_t start = Track->EntryStart(index);
        const int64_t held = start < 0 ? 0 : std::max<int64_t>((size - 2) / FrameSize - start, 0);
        if (held < frames) {
            Notes.push_back(FormatMessage(TrackMessages::NotEnoughDataInFile, path));
            GoodFrames[static_cast<size_t>(index)] = held;
            MarkDamaged(index, held, frames);
        }
        return;
    }
    CheckLength(index, size, path);
}

void TMPEGStream::OpenNextEntry()
{
    int k = NextEntry;
    std::string path = EntryPath(k);
    int64_t frames = std::max<int32_t>(Track->EntryFrames(k), 0);
    EntryBytes = frames * FrameSize;
    ConcealAfter = 0;
    // Salvage: the frames the fragment gives (-1: all), the rest silence.
    int64_t good = Salvage ? GoodFrames[static_cast<size_t>(k)] : -1;
    const bool silenceEntry = ExtractFileName(path) == "Silence.MPP";
    SilentNow = silenceEntry || good == 0;
    if (!silenceEntry && good != 0) {
        DataFile.reset();
        path = ResolveFileNameCase(path);
        int64_t size = 0;
        // Salvage: a fragment that has gone or shrunk since the track was
        // opened gives silence for what it lacks now.
        auto concealFrom = [&](int64_t frame, const std::string& note) {
            if (!note.empty())
                Notes.push_back(note);
            if (frame == 0)
                DataFile.reset();
            NextEntry = static_cast<int16_t>(k + 1);
            Remaining = frame * FrameSize;
            ConcealAfter = (frames - frame) * FrameSize;
            if (frame == 0)
                ConcealRestOfEntry(0);
            else
                MarkDamaged(k, frame, frames);
        };
        try {
            DataFile = std::make_unique<TFileStream>(path, fmOpenRead);
            size = DataFile->Size();
        } catch (const EStreamError& e) {
            if (Salvage) {
                concealFrom(0, FormatMessage(TrackMessages::CannotOpenTrackData, path) +
                                   (e.Errno ? "(" + std::string(std::strerror(e.Errno)) + ")" : std::string()));
                return;
            }
            UI.ShowError(FormatMessage(TrackMessages::CannotOpenTrackData, path));
            throw;
        }
        // The length test comes before the seek, so that no position outside
        // the fragment is ever asked for.
        std::string shrunk;
        if (Salvage) {
            const int64_t start = Track->EntryStart(k);
            const int64_t held = start < 0 ? 0 : std::max<int64_t>((size - 2) / FrameSize - start, 0);
            if (good < 0)
                good = frames;
            if (held < good) {
                shrunk = FormatMessage(TrackMessages::NotEnoughDataInFile, path);
                good = held;
            }
            if (good == 0) {
                concealFrom(0, shrunk);
                return;
            }
        } else {
            CheckLength(k, size, path);
        }
        try {
            DataFile->Seek(static_cast<int64_t>(Track->EntryStart(k)) * FrameSize + 2,
                           TSeekOrigin::soBeginning);
        } catch (const EStreamError& e) {
            if (Salvage) {
                concealFrom(0, FormatMessage(TrackMessages::CannotOpenTrackData, path) +
                                   (e.Errno ? "(" + std::string(std::strerror(e.Errno)) + ")" : std::string()));
                return;
            }
            UI.ShowError(FormatMessage(TrackMessages::CannotOpenTrackData, path));
            throw;
        }
        if (Salvage) {
            concealFrom(good, shrunk);
            return;
        }
    } else {
        // A negative number of silent frames delivers (and counts) nothing.
        if (!Silence)
            Silence = std::make_unique<TSilenceStream>(FrameSize);
        else
            Silence->Reset();
    }
    Remaining = frames * FrameSize;
    NextEntry = static_cast<int16_t>(k + 1);
}

int32_t TMPEGStream::Read(void* buffer, int32_t count)
{
    if (!Track || count <= 0)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    // result: the bytes delivered so far; count: the bytes still asked for.
    int32_t result = 0;
    try {
        if (NextEntry > Track->EntryCount() || NextEntry < 1)
            return 0;
        // One pass per entry: take what the current entry still holds (at
        // most what is asked for), and move on to the next entry only when
        // this one is used up and more is asked for.
        for (;;) {
            const bool silent = SilentNow;
            // want: the bytes this entry gives, all that is asked for when
            // it holds that many, else the Remaining bytes it still has.
            int32_t want = Remaining >= count ? count : static_cast<int32_t>(std::max<int64_t>(Remaining, 0));
            int32_t n = 0;
            if (want > 0) {
                if (silent)
                    n = Silence->Read(out, want);
                else if (DataFile && Salvage) {
                    // Salvage: a fragment that fails to read gives silence.
                    try {
                        n = std::max(DataFile->Read(out, want), 0);
                    } catch (const EStreamError&) {
                        n = 0;
                    }
                } else if (DataFile)
                    n = DataFile->Read(out, want);
            }
            result += n;
            Remaining -= n;
            // Salvage: a fragment that has changed since it was checked
            // gives silence for the rest of its entry.
            if (Salvage && n < want) {
                ConcealRestOfEntry(EntryBytes - ConcealAfter - Remaining);
                count -= n;
                out += n;
                continue;
            }
            // The entry held all that was asked for: done, the entry stays
            // current for the next call.
            if (want == count)
                return result;
            count -= n;
            out += n;
            // A fragment that delivers less than its entry holds has changed
            // since it was checked; its bytes are not joined to the next entry's.
            if (n < want)
                return result;
            // Salvage: the frames of the entry its fragment cannot give.
            if (ConcealAfter > 0) {
                ConcealRestOfEntry(EntryBytes - ConcealAfter);
                continue;
            }
            // The last entry is used up: the end of the track.
            if (NextEntry >= Track->EntryCount())
                return result;
            OpenNextEntry();
        }
    } catch (const EStreamError&) {
        // A fragment that fails to open or to read (its box already shown
        // by OpenNextEntry) ends the track here: the caller sees 0 bytes,
        // which the frame reader takes as the end of the track.
        return 0;
    }
}

int32_t TMPEGStream::FrameCount() const
{
    if (!Track)
        return 0;
    int64_t sum = 0;
    for (int i = 0; i < Track->EntryCount(); ++i)
        sum += std::max<int32_t>(Track->EntryFrames(i), 0);
    if (sum < 0)
        return 0;
    return static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
}

// ---------------------------------------------------------------- writing

int32_t TMPEGStream::LowestFreeFragmentNumber(const std::function<bool(int32_t)>& taken)
{
    return LowestFreeFragmentNumber(taken, FirstFragmentNumber);
}

int32_t TMPEGStream::LowestFreeFragmentNumber(const std::function<bool(int32_t)>& taken, int32_t from)
{
    for (int32_t n = std::max(from, FirstFragmentNumber); n <= LastFragmentNumber; ++n)
        if (!taken(n))
            return n;
    return 0;
}

namespace {

// The fragment numbers in use in dir, in any case of letters, from one look
// at the directory; in a directory that cannot be listed each name is
// asked for as built.
class TFragmentNumbersInUse {
public:
    explicit TFragmentNumbersInUse(const std::string& dir) : Dir(dir), Used(LastFragmentNumber + 1, false)
    {
        if (DIR* d = ::opendir(dir.empty() ? "." : dir.c_str())) {
            Listed = true;
            while (dirent* e = ::readdir(d)) {
                int32_t n = FragmentNumberOf(e->d_name);
                if (n >= FirstFragmentNumber && n <= LastFragmentNumber && NameInUse(dir + e->d_name))
                    Used[static_cast<size_t>(n)] = true;
            }
            ::closedir(d);
        }
    }
    bool operator()(int32_t n) const
    {
        if (Used[static_cast<size_t>(n)])
            return true;
        return !Listed && NameInUse(Dir + FragmentStem(n) + ".MPP");
    }
    void Take(int32_t n) { Used[static_cast<size_t>(n)] = true; }

private:
    std::string Dir;
    std::vector<bool> Used;
    bool Listed = false;
};

const char* const NoFreeNamesText = TrackMessages::NoFreeFragmentNames;

} // namespace

std::string TMPEGStream::FindFreeFragmentName(const std::string& dir)
{
    TFragmentNumbersInUse used(dir);
    int32_t n = LowestFreeFragmentNumber(std::cref(used));
    if (n == 0)
        throw EStreamError(NoFreeNamesText, 0, dir);
    return FragmentStem(n) + ".MPP";
}

void TMPEGStream::CreateTrack(const std::string& fileName)
{
    Silence.reset();
    TrackDir = ExtractFilePath(ExpandFileName(fileName));
    std::string dir = ExtractFilePath(fileName);

    // The lowest free number whose fragment and level file can both be
    // created new. Each is created exclusively: a name another writer (a
    // process, or a run beside this one) took after the directory was
    // looked at is passed over for the next free one, never shared.
    TFragmentNumbersInUse used(dir);
    int32_t n = LowestFreeFragmentNumber(std::cref(used));
    for (;; n = LowestFreeFragmentNumber(std::cref(used), n + 1)) {
        if (n == 0)
            throw EStreamError(NoFreeNamesText, 0, dir);
        used.Take(n);
        const std::string stem = FragmentStem(n);
        if (!CreateNewOwnFile(dir + stem + ".MPP"))
            continue;
        FragmentName = stem + ".MPP";
        static constexpr uint8_t Tag[2] = {0x2C, 0x00};
        if (TFileStream::Write(Tag, 2) != 2)
            throw WriteError(FileName(), WriteErrorNumber());
        LevelFile = TFileStream::CreateNew(dir + stem + ".LVL");
        if (LevelFile)
            break;
        // A level file of that stem is there already: the fragment just
        // made gives its number back.
        CloseOwnFile();
        ::unlink((dir + FragmentName).c_str());
        FragmentName.clear();
    }
    FragmentBytesOnDisk = 2;
    FragmentBuffer.reserve(FlushThreshold + 2 * WrittenFrameSize);
    DataFile = std::make_unique<TNAXTrkStream>(ChangeFileExt(fileName, ".TRK"), fmCreate);
}

int32_t TMPEGStream::Write(const void* buffer, int32_t count)
{
    if (!LevelFile)
        return TFileStream::Write(buffer, count);
    if (count <= 0)
        return 0;
    if (!FailedFile.empty())
        throw WriteError(FileName(), FailedErrno);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    FragmentBuffer.insert(FragmentBuffer.end(), bytes, bytes + count);
    return count;
}

void TMPEGStream::WriteFrame(const void* buffer, int32_t count, uint16_t level)
{
    Write(buffer, count);
    if (!LevelFile)
        return;
    LevelBuffer.push_back(static_cast<uint8_t>(level & 0xFF));
    LevelBuffer.push_back(static_cast<uint8_t>(level >> 8));
    // The buffers go to the disk after a whole frame, so that the level file
    // never runs ahead of the fragment.
    if (FragmentBuffer.size() >= FlushThreshold) {
        std::string failed = FlushWrites();
        if (!failed.empty())
            throw WriteError(failed, FailedErrno);
    }
}

std::string TMPEGStream::FlushWrites() noexcept
{
    if (!FailedFile.empty())
        return "";
    if (!FragmentBuffer.empty()) {
        const auto size = static_cast<int32_t>(FragmentBuffer.size());
        int32_t n = 0;
        try {
            n = TFileStream::Write(FragmentBuffer.data(), size);
        } catch (...) {
            n = 0;
        }
        FragmentBytesOnDisk += std::max<int32_t>(n, 0);
        FragmentBuffer.clear();
        if (n < size) {
            // The frames that did reach the disk keep their level words.
            FlushLevels();
            FailedFile = FileName();
            FailedErrno = WriteErrorNumber();
            return FailedFile;
        }
    }
    if (!FlushLevels()) {
        FailedFile = LevelFile->FileName();
        FailedErrno = LevelFile->WriteErrorNumber();
        return FailedFile;
    }
    return "";
}

bool TMPEGStream::FlushLevels() noexcept
{
    if (!LevelFile)
        return true;
    const int64_t framesOnDisk = std::max<int64_t>((FragmentBytesOnDisk - 2) / WrittenFrameSize, 0);
    const int64_t words = std::clamp<int64_t>(framesOnDisk - LevelWordsOnDisk, 0,
                                              static_cast<int64_t>(LevelBuffer.size() / 2));
    if (words == 0)
        return true;
    const auto size = static_cast<int32_t>(2 * words);
    int32_t n = 0;
    try {
        n = LevelFile->Write(LevelBuffer.data(), size);
    } catch (...) {
        n = 0;
    }
    n = std::max<int32_t>(n, 0);
    LevelWordsOnDisk += n / 2;
    LevelBuffer.erase(LevelBuffer.begin(), LevelBuffer.begin() + size);
    return n == size;
}

bool TMPEGStream::CompleteTrack() noexcept
{
    try {
        std::string stem = FragmentName.substr(0, 8);
        // Only the whole frames actually in the fragment count, also after a
        // write that came up short.
        int64_t size = 2;
        try {
            size = Size();
        } catch (const Exception&) {
            size = 2;
        }
        int64_t frames = (size - 2) / WrittenFrameSize;
        frames = std::clamp<int64_t>(frames, 0, INT32_MAX);
        std::string n = std::to_string(frames);
        std::string text = "A-IO=5 Track{0 \"\"=5 Stack{1 3 [=8 Fragment{8 \"" + stem + "\"" + n + " 0" +
                           " }]}c1 {0 0 []}44 0 \"\"" + n + " }";
        int32_t length = static_cast<int32_t>(text.size());
        return !DataFile || DataFile->Write(text.data(), length) == length;
    } catch (...) {
        // Destruction goes on whatever happens here.
        return false;
    }
}

} // namespace nax
