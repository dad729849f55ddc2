// naxconv's own lines under their names: the one place the tests spell
// them out.
#include <gtest/gtest.h>

#include "cli/CliMessages.h"

using namespace nax;

// The end-to-end tests build many expected lines by calling these same functions, so a changed
// wording passes there on both sides. Here the text is written out as literals, and the change
// shows.
TEST(CliMessages, EachLineAsTheToolPrintsIt)
{
    namespace M = CliMessages;
    // Each pair holds the built line first and the literal second. Where two counts are given, the
    // frame reached comes before the total: 4 and 9 give "4 of 9". The flag of Converted picks the
    // verb, true for "decoded" and false for "encoded". ExistingOutputKept starts with a comma and
    // the answer lists start with a space because they continue a line begun elsewhere; those
    // leading characters are part of the text.
    const std::pair<std::string, std::string> lines[] = {
        {M::NotConverted("A.TRK"), "A.TRK: not converted"},
        {M::NotConvertedStopped("A.TRK"), "A.TRK: not converted (stopped)"},
        {M::Converted("A.TRK", "A.WAV", true, 12), "A.TRK -> A.WAV: decoded 12 frames"},
        {M::Converted("B.WAV", "B.TRK", false, 3), "B.WAV -> B.TRK: encoded 3 frames"},
        {M::StoppedAfter("A.TRK", "A.WAV", 4, 9), "A.TRK -> A.WAV: stopped after 4 of 9 frames"},
        {M::BrokenOffAt("A.TRK", "A.WAV", 3, 5), "A.TRK -> A.WAV: broken off at frame 3 of 5"},
        {M::ExistingOutputKept("A.WAV"), ", nothing written: A.WAV is kept as it was (--salvage decodes past the damage)"},
        {M::EndedAfter("B.WAV", "B.TRK", 1, 7), "B.WAV -> B.TRK: ended after 1 of 7 frames"},
        {M::Failed("A.TRK", "A.WAV"), "A.TRK -> A.WAV: failed"},
        {M::FailedAtFrame("A.TRK", "A.WAV", 27), "A.TRK -> A.WAV: failed at frame 27"},
        {M::FailedWhenCompleted("A.TRK", "A.WAV"), "A.TRK -> A.WAV: failed when the output was completed"},
        {M::ErrorAbout("A.TRK", M::OutputReplacesInput), "Error: A.TRK: the output would replace the input"},
        {M::FrameNotValid("A.TRK", 3, 5), "Error: A.TRK: frame 3 is not a valid frame; the track has 5 frames"},
        {M::NotOverwrittenNoClobber("A.WAV"), "A.WAV exists: not overwritten (--no-clobber)"},
        {M::NotOverwrittenNoTerminal("A.WAV"),
         "A.WAV exists: not overwritten, there is no terminal to ask (-f overwrites)"},
        {M::NoDataChunk("B.WAV"), "Error: B.WAV: no \"data\" chunk before the end of the file or a \"LIST\" chunk"},
        {M::AnswerYesNoCancel, " [y]es, [n]o: another name, [c]ancel: "},
        {M::AnswerYesNo, " [y]es, [n]o: "},
        {M::NewNamePrompt("WAV"), "New name for the WAV file (empty: cancel): "},
        {M::DirectoryMissing("/x/"), "Error: the directory /x/ does not exist"},
        {M::ReplacePrompt("/x/A.WAV"), "Confirm: /x/A.WAV exists. Replace it? [y]es, [n]o: "},
    };
    // EXPECT_EQ does not end the loop, so one run shows every line that differs.
    for (const auto& [line, expected] : lines)
        EXPECT_EQ(line, expected);
}
