// The engine's texts under their names: the one place the tests spell them
// out; every other test refers to the names.
#include <gtest/gtest.h>

#include "engine/EngineMessages.h"
#include "engine/FileKind.h"
#include "platform/UserInterface.h"

using namespace nax;

TEST(EngineMessages, EachNameHoldsTheSystemsText)
{
    // Each row pairs a constant with its expected text, so a text added to EngineMessages goes
    // unchecked until it has a row here.
    const std::pair<const char*, const char*> texts[] = {
        {EngineMessages::InvalidTrack, "File %s is not an valid NAX track"},
        {EngineMessages::InvalidWave, "File %s is not a valid WAV file"},
        {EngineMessages::WrongFileType, "File %s must be of type *.WAV or *.TRK, please make new selection"},
        {EngineMessages::ModeChangeRefused, "Not possible to change input mode"},
        {EngineMessages::ConversionNotPossible, "Conversion of this file not possible"},
        {EngineMessages::NotEnoughDriveSpace, "Not enough drive space for conversion"},
        {EngineMessages::WaveTooLarge, "The Wave file would be larger than 4 GB, the most a WAV file can hold"},
        {EngineMessages::WaveSaveFilter, "Wave file|*.WAV"},
        {EngineMessages::TrackSaveFilter, "NAX Track|*.TRK"},
        {EngineMessages::StateStop, "Stop"},
        {EngineMessages::StateDecoding, "Decoding"},
        {EngineMessages::StateEncoding, "Encoding"},
        {EngineMessages::StateAborting, "Aborting"},
    };
    // Compares the characters; EXPECT_EQ on two char pointers would compare their addresses.
    for (const auto& [name, text] : texts)
        EXPECT_STREQ(name, text);
    // The argument takes the place of %s and the rest of the text stays as it is.
    EXPECT_EQ(FormatMessage(EngineMessages::InvalidTrack, "C:/A/B.TRK"), "File C:/A/B.TRK is not an valid NAX track");
    // This text has no %s, so the argument must leave no trace instead of being appended.
    EXPECT_EQ(FormatMessage(EngineMessages::ConversionNotPossible, "X"), "Conversion of this file not possible");
    // The question has no row above because a function builds it around the path.
    EXPECT_EQ(OverwriteQuestion("/a/B.WAV"), "Overwrite /a/B.WAV?");
}
