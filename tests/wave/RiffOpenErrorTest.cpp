// A WAVE file that cannot be opened or created: the system's reason stays
// on the exception beside the message the user is shown.
#include <cerrno>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/Exceptions.h"
#include "platform/FileStream.h"
#include "wave/RiffStream.h"
#include "platform/PlatformMessages.h"

using namespace nax;

TEST(RiffOpenError, KeepsTheSystemsReason)
{
    const std::string dir = naxtest::MakeTempDir("rifferr");
    naxtest::RecordingUserInterface ui;
    try {
        TRiffStream s(dir + "no/such/OUT.WAV", fmCreate, ui);
        ADD_FAILURE() << "created";
    } catch (const ERiffException& e) {
        EXPECT_EQ(e.Message, "Unable to open file: " + dir + "no/such/OUT.WAV for saving");
        EXPECT_EQ(e.Errno, ENOENT);
    }
    // The reader's first probe refuses a directory before any WAVE test.
    try {
        TRiffStream s(dir, fmOpenRead, ui);
        ADD_FAILURE() << "opened";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message, nax::FormatMessage(nax::PlatformMessages::CannotOpenFile, dir));
        EXPECT_EQ(e.Errno, EISDIR);
    }
}
