// Outputs that are never left broken: each run writes under a temporary
// name in the destination directory, and only a run that wrote at least one
// frame moves its output into place. Directories made for an output tree
// that stay empty are removed again.
#pragma once

#include <mutex>
#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace nax {

// The directories made for outputs, so that those left empty can go again.
class TOutputDirectories {
public:
    // Makes the directory of the output file and the missing ones above it.
    // False, with the system's reason in error, when that fails.
    bool MakeFor(const std::string& outputFile, std::string& error);
    // Removes the directories made that are empty, deepest first.
    void RemoveEmpty();

private:
    std::vector<std::string> Made;
};

// Why an output name cannot be written, or empty: an existing output that
// is not a regular file (a device, a directory, a FIFO) is never replaced.
// A link counts as an existing file and is replaced itself, never written
// through.
std::string OutputRefusal(const std::string& output);

// The file a run writes before it is moved into place: a hidden name of
// its own beside the destination, with the destination's extension (a new
// track's description always ends in ".TRK").
// run is the file's place in its batch, so files side by side never take
// one name; the process id keeps other processes apart.
std::string TemporaryOutputName(const std::string& destination, size_t run);

// The output of an encode run, as written under its temporary description
// name: the description and its fragment and level file.
struct TWrittenTrack {
    std::string Description; // the temporary description
    std::string Fragment;    // the fragment file's full path; empty when none was made
};

// The fragments and level files of the encodes of a batch that are not
// kept (a run that failed or wrote no frame). Each is emptied at once, so
// that its disk space comes back, but keeps its name until the batch ends:
// a later encode of the batch then takes the same fragment name whether the
// files run one after another or side by side (where it has made its own
// before the one before it failed). Safe to use from several threads.
class THeldFragments {
public:
    THeldFragments() = default;
    THeldFragments(const THeldFragments&) = delete;
    THeldFragments& operator=(const THeldFragments&) = delete;
    ~THeldFragments() { RemoveAll(); }

    // Empties the fragment (full path) and its level file.
    void Hold(const std::string& fragment);
    // Removes the files held, each only while it is still the empty file
    // emptied here.
    void RemoveAll();

private:
    struct THeld {
        std::string Path;
        dev_t Device;
        ino_t Inode;
    };
    std::mutex Lock;
    std::vector<THeld> Held;
};

// Moves a written file into place (replacing what is there, a link
// included, not what it points at). False, with the reason, when that fails.
bool MoveIntoPlace(const std::string& written, const std::string& destination, std::string& error);
// Removes what a run wrote: a WAVE file, or a track's description, its
// fragment and level file going to held.
void RemoveWrittenWave(const std::string& written);
void RemoveWrittenTrack(const TWrittenTrack& written, THeldFragments& held);

} // namespace nax
