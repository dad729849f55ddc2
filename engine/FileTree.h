// Folder trees as inputs: a directory given as input stands for the tracks
// in it (with recursion also those in its subdirectories), or for its WAVE
// files when encoding; a file given by name stands for itself. Each file
// found keeps the directory argument it came from, so that an output
// directory can mirror the tree.
#pragma once

#include <string>
#include <vector>

namespace nax {

// Names a directory yields as tracks: ending in ".TRK", any letter case.
bool IsTrackFileName(const std::string& fileName);
// Names a directory yields when encoding: the sound files naxconv encodes
// (".WAV", ".FLAC", ".AIF", ".AIFF", ".W64"). The one list of extensions
// for input audio files (any letter case).
bool IsWaveFileName(const std::string& fileName);

struct TTreeOptions {
    bool Recursive = false; // also the subdirectories of a directory argument
    bool Encode = false;    // directories yield WAVE files, never tracks
};

struct TTreeFile {
    std::string Path;     // as it is opened: the argument, or the directory argument joined with Relative
    std::string Base;     // the directory argument it came from, ending in '/'; empty for a file argument
    std::string Relative; // the path below Base ('/'-separated); the bare name for a file argument
};

struct TTreeExpansion {
    std::vector<TTreeFile> Files;
    // A directory (or subdirectory) that could not be listed, with the
    // system's reason: "music/old: Permission denied".
    std::vector<std::string> Errors;
};

// The files the arguments stand for, in argument order; the files of one
// directory argument sorted by their relative path (byte order), so that the
// same tree always gives the same order. Links to directories are not
// followed when recursing. A name that is not a directory (missing ones
// included) is passed through as a file argument.
TTreeExpansion ExpandInputs(const std::vector<std::string>& arguments, const TTreeOptions& options);

// The place of a file's output under an output directory: dir, the
// relative path's directory part (empty for a file argument) and the
// name with its extension replaced by ext.
std::string OutputPathUnder(const std::string& outputDir, const TTreeFile& file, const std::string& ext);

} // namespace nax
