/*
 * Declares the options and file arguments on a Qt parser, and turns the positional arguments, once
 * parsed, into absolute, cleaned paths in the order given.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QDir>
#include <QUrl>

namespace nax {

void AddFileArguments(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral("Converts NAX tracks to WAVE files and WAVE files to NAX tracks."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(QString::fromLatin1(BrowseOption),
                                        QStringLiteral("Open an archive window on the tracks below DIR."),
                                        QStringLiteral("DIR")));
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Tracks (.TRK) or WAVE files (.WAV) to select; several make a batch."),
                                 QStringLiteral("[FILE...]"));
}

std::vector<std::string> FileArguments(const QStringList& positional, const QString& workingDir)
{
    std::vector<std::string> files;
    const QDir dir(workingDir);
    for (const QString& argument : positional) {
        // An empty name would otherwise resolve to the working directory itself.
        if (argument.isEmpty())
            continue;
        QString path = argument;
        if (argument.startsWith(QStringLiteral("file:"))) {
            const QUrl url(argument);
            if (url.isLocalFile())
                path = url.toLocalFile();
        }
        // An absolute path ignores workingDir. A relative one is joined to it and the dots
        // resolved: with /home/a, ../b/x.TRK becomes /home/b/x.TRK. Nothing here tests whether the
        // file exists.
        files.push_back(QDir::cleanPath(dir.absoluteFilePath(path)).toStdString());
    }
    return files;
}

} // namespace nax
