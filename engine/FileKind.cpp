/*
 * Sorts files by name alone, opening none: FileKindOf gives the kind, DirectionOf turns it into a
 * direction, and the direction picks the extension that DefaultOutputName puts on the input's
 * name.
 */
#include "engine/FileKind.h"

#include "engine/EngineMessages.h"
#include "platform/FileNames.h"

namespace nax {

TFileKind FileKindOf(const std::string& fileName)
{
    std::string ext = ExtractFileExt(fileName);
    // ASCII upper case only: the names are compared as the system's own
    // short names, whatever the locale.
    for (char& c : ext)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    if (ext == ".TRK")
        return TFileKind::fkTrack;
    // The other sound extensions that IsWaveFileName takes, such as ".FLAC", come out as fkOther
    // here.
    if (ext == ".WAV")
        return TFileKind::fkWave;
    return TFileKind::fkOther;
}

std::string WrongTypeMessage(const std::string& fileName)
{
    return FormatMessage(EngineMessages::WrongFileType, ExtractFileName(fileName));
}

TConvertorMode DirectionOf(TFileKind kind)
{
    // fkOther would also give cmDecoding, so callers must sort it out first.
    return kind == TFileKind::fkWave ? cmEncoding : cmDecoding;
}

const char* OutputExtension(TConvertorMode direction)
{
    return direction == cmDecoding ? ".WAV" : ".TRK";
}

std::string DefaultOutputName(const std::string& input, TConvertorMode direction)
{
    return ChangeFileExt(input, OutputExtension(direction));
}

} // namespace nax
