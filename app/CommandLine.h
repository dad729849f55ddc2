// The desktop program's command line: nax2wav [--browse DIR] [FILE...].
// The files given are selected at start-up as a drop of them would be: one
// file is chosen for conversion, several make a batch. --browse opens an
// archive window on a folder.
#pragma once

#include <string>
#include <vector>

#include <QString>
#include <QStringList>

class QCommandLineParser;

namespace nax {

// The name of the option that opens an archive window on a folder.
inline constexpr const char* BrowseOption = "browse";

// Sets up the parser with --help, --version, --browse and the file
// arguments.
void AddFileArguments(QCommandLineParser& parser);

// The file arguments with full paths: relative names taken against
// workingDir, file: URLs as local files; empty arguments skipped.
std::vector<std::string> FileArguments(const QStringList& positional, const QString& workingDir);

} // namespace nax
