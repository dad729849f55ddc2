// What a file is by its name, which way it converts and where its output
// goes by default. Both programs choose a file's direction this way.
#pragma once

#include <string>

#include "engine/Zelkcon.h"

namespace nax {

enum class TFileKind { fkTrack, fkWave, fkOther };

// The extension decides, in any case: ".TRK" a track, ".WAV" a WAVE file,
// anything else (no extension included) neither.
TFileKind FileKindOf(const std::string& fileName);
// The error shown for a file that is neither, with its name part.
std::string WrongTypeMessage(const std::string& fileName);

// A track decodes, a WAVE file encodes. Only for those two kinds.
TConvertorMode DirectionOf(TFileKind kind);
// The extension the output of a direction always carries: ".WAV" when
// decoding, ".TRK" when encoding.
const char* OutputExtension(TConvertorMode direction);
// The output beside the input: FILE.TRK decodes to FILE.WAV, FILE.WAV
// encodes to FILE.TRK.
std::string DefaultOutputName(const std::string& input, TConvertorMode direction);

} // namespace nax
