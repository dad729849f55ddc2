// The program was built without Qt Multimedia: there is no audio output.
#include "app/ArchiveAudio.h"

namespace nax {

bool SystemAudioAvailable(QString* why)
{
    if (why)
        *why = QStringLiteral("This program was built without Qt Multimedia: it cannot play sound.");
    return false;
}

std::unique_ptr<TAudioSink> MakeSystemAudioSink()
{
    return nullptr;
}

} // namespace nax
