// The checks that keep a batch from hurting itself: what naxconv refuses in
// its check phase, before anything is asked or written.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/BatchPlan.h"

namespace nax {

// Why an input cannot be read, in the system's words ("No such file or
// directory", "Permission denied", "not a regular file", "the file is
// empty"), or empty. Never blocks: a FIFO or a device is refused without
// being opened.
std::string InputRefusal(const std::string& input);

// The first fragment a track names that cannot be read, and why, in the
// words of InputRefusal: {path, reason}; both empty when every fragment can
// be read or the description itself cannot.
std::pair<std::string, std::string> UnreadableFragment(const std::string& track);

// The absolute path with every link resolved (for the part that exists).
std::string ResolvedPath(const std::string& path);

// Adds to the plan the checks over the batch as a whole: an input named
// twice; an output that an earlier file already writes; an output that is an
// input of the batch or a fragment (or level file) one of its tracks names;
// an output whose directory does not exist (unless makeDirectories). All
// paths are compared after resolving links, and ignoring letter case where
// the file system holding them does.
void AddBatchChecks(TBatchPlan& plan, bool makeDirectories);

} // namespace nax
