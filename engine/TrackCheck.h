// Checking a track without converting it: the description parsed, every
// fragment present and long enough, every frame read and tested as a decode
// run tests it. Nothing is written and no message box is shown; what is
// wrong is collected as problems with the entry, the frames and the file
// they concern.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace nax {

enum class TProblemKind {
    pkNotATrack,    // the description is missing, unreadable or holds no first entry
    pkTooManyFragments,
    pkMissing,      // a fragment file does not exist
    pkUnreadable,   // a fragment file exists but cannot be opened or read
    pkShort,        // a fragment file ends before the entry's last frame
    pkInvalidFrame, // a frame a decode run would stop at
};

// "not-a-track", "too-many-fragments", "missing", "unreadable", "short",
// "invalid-frame".
const char* ProblemKindName(TProblemKind kind);

struct TTrackProblem {
    TProblemKind Kind = TProblemKind::pkNotATrack;
    int Entry = 0;          // counted from 1; 0 when the problem is the whole track's
    int32_t FirstFrame = 0; // track frames counted from 1, as a decode run counts them;
    int32_t LastFrame = 0;  // both 0 when no frame is concerned
    std::string File;       // the file concerned, as its path was built
    std::string Text;       // one line for people, e.g. "entry 3: fragment AF000007.MPP missing (frames 1200-1499)"
};

struct TCheckedEntry {
    bool Silence = false;
    std::string Name;       // the fragment stem, or "Silence"
    std::string File;       // the fragment path (letter case as found on disk); empty for silence
    int32_t Frames = 0;     // as the description says; a negative count contributes none
    int32_t Start = 0;      // the entry's first frame within its fragment
    int32_t FirstFrame = 1; // the track frame (from 1) the entry begins at
};

struct TTrackReport {
    std::string Path;
    bool Ok = false;
    int32_t Frames = 0;     // the track's length, as a decode run counts it
    int32_t SampleRate = 44100;
    int32_t FrameSize = 420;
    double Seconds = 0;
    int SilenceEntries = 0;
    int32_t SilenceFrames = 0;
    bool Cancelled = false; // the check was stopped before it read every frame
    std::vector<TCheckedEntry> Entries;
    std::vector<TTrackProblem> Problems;
};

// Reads the track at path completely. A set cancel flag ends the reading of
// frames early (Cancelled is then set and Ok false).
TTrackReport CheckTrack(const std::string& path, const std::atomic<bool>* cancel = nullptr);

// The description and the fragments' presence and lengths only (no frame
// read): the entries, the length, the problems of the files.
TTrackReport InspectTrack(const std::string& path);

// The report as one JSON object: path, ok, frames, seconds, problems (each
// kind, entry, frames [first, last], file, message).
std::string TrackReportJson(const TTrackReport& report);
// A JSON string literal of the text.
std::string JsonString(const std::string& text);

} // namespace nax
