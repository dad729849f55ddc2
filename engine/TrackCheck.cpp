// Checking a track: the same parse, the same fragment tests and the same
// frame test as a decode run, but every problem is collected instead of the
// first one ending the run, and no box is shown.
#include "engine/TrackCheck.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "coding/CodingTables.h"
#include "coding/MpegFrame.h"
#include "platform/Exceptions.h"
#include "platform/FileNames.h"
#include "platform/FileStream.h"
#include "platform/UserInterface.h"
#include "track/FrameFormat.h"
#include "track/NaxTrkStream.h"

namespace nax {

namespace {

// Frames read from a fragment at a time.
constexpr int32_t FramesPerRead = 512;

// A frame reader's boxes are noted, never shown.
class TQuietUserInterface : public TUserInterface {
public:
    // Answers OK at once, so a box raised while Frame reads cannot hold up the check. The verdict
    // on a frame comes from IsValid, its size and the exceptions caught in TestFrames, not from
    // here.
    TModalResult MessageDlg(const std::string&, TMsgDlgType, TMsgDlgButtons) override
    {
        ++Shown;
        return TModalResult::mrOk;
    }
    std::optional<std::string> SaveDialog(const TSaveDialogRequest&) override { return std::nullopt; }
    void ProcessMessages() override {}
    void MessageBeep() override {}
    int Shown = 0;
};

// One frame's bytes as the stream a frame reads from.
class TFrameBytes : public TStream {
public:
    // The bytes are borrowed, not copied: they must outlive the stream.
    TFrameBytes(const uint8_t* bytes, int32_t length) : Bytes(bytes), Length(length) {}
    // Gives fewer bytes than asked for at the end of the frame and 0 once it is used up, so a
    // frame cannot read on into the next one in the buffer.
    int32_t Read(void* buffer, int32_t count) override
    {
        int32_t n = std::clamp<int32_t>(Length - Pos, 0, count);
        std::memcpy(buffer, Bytes + Pos, static_cast<size_t>(n));
        Pos += n;
        return n;
    }
    int32_t Write(const void*, int32_t) override { return 0; }

private:
    const uint8_t* Bytes;
    int32_t Length;
    int32_t Pos = 0;
};

// The range in words, both ends included. An entry without frames arrives with last one below
// first and gives "no frames"; 5 and 5 give "frame 5", 5 and 7 give "frames 5-7".
std::string Range(int32_t first, int32_t last)
{
    if (last < first)
        return "no frames";
    if (first == last)
        return "frame " + std::to_string(first);
    return "frames " + std::to_string(first) + "-" + std::to_string(last);
}

// Fills one report in place. ReadDescription sets the entries and the frame size, on which
// CheckFragment and TestFrames rely; TestFrames passes its verdict on each frame to FrameResult,
// which joins neighbouring invalid frames into one problem.
class TChecker {
public:
    TChecker(TTrackReport& report, const std::atomic<bool>* cancel) : Report(report), Cancel(cancel) {}
    void Run(bool readFrames);

private:
    bool ReadDescription();
    void CheckFragment(int index, bool readFrames);
    void TestFrames(int index, int fd, int32_t wholeFrames);
    void FrameResult(int index, int32_t trackFrame, bool valid);
    void CloseInvalidRun();
    void Add(TProblemKind kind, int entry, int32_t first, int32_t last, const std::string& file,
             const std::string& text);

    // Held by reference: the report must outlive the checker.
    TTrackReport& Report;
    // May be null: the check then cannot be cancelled. Looked at only in TestFrames, before each
    // block of frames.
    const std::atomic<bool>* Cancel;
    CodingTables Tables;
    TQuietUserInterface UI;
    // Built from Tables and UI, so both must stay declared before it.
    TMPEGFrame Frame{Tables, UI};
    std::vector<uint8_t> Buffer;
    // The run of invalid frames being collected.
    int RunEntry = 0;
    // Track frames counted from 1, both included; they mean something only while RunEntry, the
    // entry's number from 1, is not 0.
    int32_t RunFirst = 0;
    int32_t RunLast = 0;
    std::string RunFile;
};

void TChecker::Add(TProblemKind kind, int entry, int32_t first, int32_t last, const std::string& file,
                   const std::string& text)
{
    TTrackProblem p;
    p.Kind = kind;
    p.Entry = entry;
    p.FirstFrame = first;
    p.LastFrame = last;
    p.File = file;
    p.Text = text;
    Report.Problems.push_back(std::move(p));
}

// False when there is nothing further to check; the problem is then already in the report, under
// entry 0 as one of the whole track.
bool TChecker::ReadDescription()
{
    std::unique_ptr<TNAXTrkStream> track;
    std::string reason;
    try {
        track = std::make_unique<TNAXTrkStream>(Report.Path, fmOpenRead);
    } catch (const EOutOfMemory& e) {
        // The stream reports a description with too many fragments by this exception, so it gets
        // its own kind and ends the check here.
        Add(TProblemKind::pkTooManyFragments, 0, 0, 0, Report.Path, e.Message);
        return false;
    } catch (const EStreamError&) {
        // The exception does not tell the cause, so the path is looked at again, only to word the
        // message.
        struct stat st {};
        reason = ::stat(Report.Path.c_str(), &st) != 0 ? std::strerror(errno)
                 : S_ISDIR(st.st_mode)                  ? "a directory"
                                                        : "cannot be read";
    }
    // Reached without a track after a stream error, or with one that parsed but holds no entry; in
    // the second case reason is empty and the message goes without the brackets.
    if (!track || track->EntryCount() == 0) {
        Add(TProblemKind::pkNotATrack, 0, 0, 0, Report.Path,
            "This is not a valid NAX track" + (reason.empty() ? std::string() : " (" + reason + ")"));
        return false;
    }
    const TFrameRate& rate = FrameRateOfCode(track->RateCode());
    Report.FrameSize = rate.FrameSize;
    Report.SampleRate = rate.SampleRate;
    // Fragments are looked for in the description's own directory, whatever the current one is.
    const std::string dir = ExtractFilePath(ExpandFileName(Report.Path));
    // Summed in 64 bits, since the counts come from the file and may add up to more than 32 bits
    // hold; the results are capped at INT32_MAX.
    int64_t frames = 0;
    for (int i = 0; i < track->EntryCount(); ++i) {
        TCheckedEntry e;
        e.Name = track->EntryName(i);
        e.Frames = track->EntryFrames(i);
        e.Start = track->EntryStart(i);
        // Entries of 100 and 50 frames begin at track frames 1 and 101. An entry without frames
        // begins at the same number as the one after it.
        e.FirstFrame = static_cast<int32_t>(std::min<int64_t>(frames + 1, INT32_MAX));
        const std::string file = ChangeFileExt(dir + e.Name, ".MPP");
        // Tested on the finished file name and with exact letter case. Such an entry has no
        // fragment: File stays empty and Run passes it over.
        e.Silence = ExtractFileName(file) == "Silence.MPP";
        if (e.Silence) {
            ++Report.SilenceEntries;
            Report.SilenceFrames += std::max<int32_t>(e.Frames, 0);
        } else {
            e.File = ResolveFileNameCase(file);
        }
        frames += std::max<int32_t>(e.Frames, 0);
        Report.Entries.push_back(std::move(e));
    }
    Report.Frames = static_cast<int32_t>(std::min<int64_t>(frames, INT32_MAX));
    // The cast comes first so that the product is formed in floating point and cannot overflow. At
    // 384 samples a frame and 44100 Hz, 1000 frames give about 8.707 seconds.
    Report.Seconds = static_cast<double>(Report.Frames) * FrameSamples / Report.SampleRate;
    return true;
}

// Turns the collected run into one problem. Does nothing when no run is open, so it may be called
// at any point where a run has to end.
void TChecker::CloseInvalidRun()
{
    if (RunEntry == 0)
        return;
    Add(TProblemKind::pkInvalidFrame, RunEntry, RunFirst, RunLast, RunFile,
        Range(RunFirst, RunLast) + (RunFirst == RunLast ? " is not a valid frame" : " are not valid frames"));
    RunEntry = 0;
}

// Expects the frames of an entry in increasing order. With frames 5 to 7 invalid and 8 valid, 5
// opens a run, 6 and 7 extend it, and 8 closes it as one problem for frames 5-7.
void TChecker::FrameResult(int index, int32_t trackFrame, bool valid)
{
    if (valid) {
        CloseInvalidRun();
        return;
    }
    // The entry is compared too, because the last frame of one entry and the first of the next
    // have adjoining numbers but lie in different files.
    if (RunEntry == index + 1 && RunLast + 1 == trackFrame) {
        RunLast = trackFrame;
        return;
    }
    CloseInvalidRun();
    RunEntry = index + 1;
    RunFirst = RunLast = trackFrame;
    RunFile = Report.Entries[static_cast<size_t>(index)].File;
}

// Reads the frames in blocks and tests each one. wholeFrames is what the file's length allows, so
// a block that comes up short means a failed read or a file that shrank meanwhile.
void TChecker::TestFrames(int index, int fd, int32_t wholeFrames)
{
    const TCheckedEntry& e = Report.Entries[static_cast<size_t>(index)];
    const int32_t size = Report.FrameSize;
    Buffer.resize(static_cast<size_t>(size) * FramesPerRead);
    for (int32_t done = 0; done < wholeFrames;) {
        // A run still open here is not lost: CheckFragment closes it after the return.
        if (Cancel && Cancel->load(std::memory_order_relaxed)) {
            Report.Cancelled = true;
            return;
        }
        const int32_t want = std::min(FramesPerRead, wholeFrames - done);
        // The first frame of a fragment lies 2 bytes into the file. With Start 10, 512 frames done
        // and a size of 420, the block begins at 522 * 420 + 2 = 219242.
        const off_t at = (static_cast<off_t>(e.Start) + done) * size + 2;
        const size_t bytes = static_cast<size_t>(want) * static_cast<size_t>(size);
        size_t got = 0;
        // pread may deliver less than asked for, so it is repeated until the block is full. A
        // signal only repeats the call; an error or the end of the file ends the loop with what
        // has come.
        while (got < bytes) {
            ssize_t n = ::pread(fd, Buffer.data() + got, bytes - got, at + static_cast<off_t>(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        // Rounded down: 1000 bytes at 420 a frame are 2 frames, and the cut third counts as
        // unreadable.
        const int32_t frames = static_cast<int32_t>(got / static_cast<size_t>(size));
        for (int32_t k = 0; k < frames; ++k) {
            // A stream of its own for each frame keeps the following ones in step, however many
            // bytes the frame reader takes.
            TFrameBytes stream(Buffer.data() + static_cast<size_t>(k) * static_cast<size_t>(size), size);
            bool valid = false;
            try {
                Frame.ReadFrom(stream);
                // A frame of another rate than the track's puts every frame
                // after it out of step.
                valid = Frame.IsValid() && Frame.GetHeader().FrameSize() == size;
            } catch (const Exception&) {
                valid = false;
            }
            FrameResult(index, e.FirstFrame + done + k, valid);
        }
        if (frames < want) {
            // Closed first, so that the invalid frames found before the gap stand ahead of it in
            // the list.
            CloseInvalidRun();
            const int32_t first = e.FirstFrame + done + frames;
            Add(TProblemKind::pkUnreadable, index + 1, first, e.FirstFrame + e.Frames - 1, e.File,
                "entry " + std::to_string(index + 1) + ": fragment " + ExtractFileName(e.File) +
                    " could not be read (" + Range(first, e.FirstFrame + e.Frames - 1) + ")");
            return;
        }
        done += frames;
    }
}

void TChecker::CheckFragment(int index, bool readFrames)
{
    // The reference stays good because no entry is added once ReadDescription is done.
    const TCheckedEntry& e = Report.Entries[static_cast<size_t>(index)];
    const std::string entry = "entry " + std::to_string(index + 1) + ": fragment " + ExtractFileName(e.File);
    const int32_t first = e.FirstFrame;
    const int32_t last = e.FirstFrame + std::max<int32_t>(e.Frames, 0) - 1;
    const std::string range = " (" + Range(first, last) + ")";

    // Opened without waiting, so that a special file never blocks the check.
    int fd = ::open(e.File.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Kept at once: building the strings below may change errno.
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR)
            Add(TProblemKind::pkMissing, index + 1, first, last, e.File, entry + " missing" + range);
        else
            Add(TProblemKind::pkUnreadable, index + 1, first, last, e.File,
                entry + " cannot be opened: " + std::strerror(err) + range);
        return;
    }
    struct stat st {};
    // Asks about the opened file, not the path, so the answer concerns the very file that is read.
    // Directories, pipes and devices end here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        Add(TProblemKind::pkUnreadable, index + 1, first, last, e.File, entry + " is not an ordinary file" + range);
        return;
    }
    const int64_t size = st.st_size;
    // Must come before the length test: a negative start would raise the count of frames held and
    // put the read offset before the first frame.
    if (e.Frames < 0 || e.Start < 0) {
        ::close(fd);
        Add(TProblemKind::pkShort, index + 1, first, last, e.File,
            entry + ": the entry starts before the fragment's first frame or has fewer than no frames");
        return;
    }
    // A file of 42002 bytes holds 41 thousand-odd bytes' worth of whole frames, 100 at 420 each;
    // with Start 90, 10 are left for the entry. If it wants 15 from track frame 1, frames 11-15
    // are reported missing.
    const int64_t held = std::max<int64_t>(0, (size - 2) / Report.FrameSize - e.Start);
    const int32_t whole = static_cast<int32_t>(std::min<int64_t>(held, e.Frames));
    if (whole < e.Frames)
        Add(TProblemKind::pkShort, index + 1, first + whole, last, e.File,
            entry + " cut short: " + Range(first + whole, last) + " missing of " + Range(first, last));
    if (readFrames)
        TestFrames(index, fd, whole);
    // Ends a run that reaches the entry's last tested frame or was left open by a cancel.
    CloseInvalidRun();
    ::close(fd);
}

void TChecker::Run(bool readFrames)
{
    if (!ReadDescription())
        return;
    for (size_t i = 0; i < Report.Entries.size() && !Report.Cancelled; ++i)
        if (!Report.Entries[i].Silence)
            CheckFragment(static_cast<int>(i), readFrames);
    // Problems in track order: the length problems of an entry come before
    // its frames'.
    std::stable_sort(Report.Problems.begin(), Report.Problems.end(),
                     [](const TTrackProblem& a, const TTrackProblem& b) { return a.Entry < b.Entry; });
}

TTrackReport Check(const std::string& path, const std::atomic<bool>* cancel, bool readFrames)
{
    TTrackReport report;
    report.Path = path;
    TChecker checker(report, cancel);
    checker.Run(readFrames);
    // A cancelled check is not Ok even without a problem, as frames were left unread.
    report.Ok = report.Problems.empty() && !report.Cancelled;
    return report;
}

} // namespace

const char* ProblemKindName(TProblemKind kind)
{
    switch (kind) {
    case TProblemKind::pkNotATrack:
        return "not-a-track";
    case TProblemKind::pkTooManyFragments:
        return "too-many-fragments";
    case TProblemKind::pkMissing:
        return "missing";
    case TProblemKind::pkUnreadable:
        return "unreadable";
    case TProblemKind::pkShort:
        return "short";
    case TProblemKind::pkInvalidFrame:
        return "invalid-frame";
    }
    // Reached only by a value outside the enumeration.
    return "unknown";
}

TTrackReport CheckTrack(const std::string& path, const std::atomic<bool>* cancel)
{
    return Check(path, cancel, true);
}

TTrackReport InspectTrack(const std::string& path)
{
    // Needs no cancel flag, since the flag is looked at only while frames are read.
    return Check(path, nullptr, false);
}

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    // Taken as unsigned so that bytes from 0x80 on do not count as control characters; they pass
    // unchanged, which leaves UTF-8 text as it is.
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string TrackReportJson(const TTrackReport& report)
{
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", report.Seconds);
    std::string j = "{\"path\": " + JsonString(report.Path) + ", \"ok\": " + (report.Ok ? "true" : "false") +
                    ", \"frames\": " + std::to_string(report.Frames) + ", \"seconds\": " + seconds +
                    ", \"rate\": " + std::to_string(report.SampleRate) +
                    ", \"entries\": " + std::to_string(report.Entries.size()) +
                    ", \"silence_entries\": " + std::to_string(report.SilenceEntries) + ", \"problems\": [";
    for (size_t i = 0; i < report.Problems.size(); ++i) {
        const TTrackProblem& p = report.Problems[i];
        j += i ? ", " : "";
        j += "{\"kind\": " + JsonString(ProblemKindName(p.Kind)) +
             ", \"entry\": " + (p.Entry > 0 ? std::to_string(p.Entry) : std::string("null")) + ", \"frames\": ";
        // Frames are null for a problem of the whole track (both 0) and for an entry without
        // frames, where the last lies below the first.
        if (p.FirstFrame > 0 && p.LastFrame >= p.FirstFrame)
            j += "[" + std::to_string(p.FirstFrame) + ", " + std::to_string(p.LastFrame) + "]";
        else
            j += "null";
        j += ", \"file\": " + JsonString(p.File) + ", \"message\": " + JsonString(p.Text) + "}";
    }
    return j + "]}";
}

} // namespace nax
