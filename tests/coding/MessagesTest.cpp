// The texts of the lower layers' message catalogues, written out once
// more: the tests elsewhere refer to the names, so a text changed by mistake
// shows here.
#include <gtest/gtest.h>

#include "coding/CodingMessages.h"

using namespace nax;

// Compares message constants with literal copies of their wording, then runs two of them through
// FormatMessage. Each table row ties a printable name to the constant's current text and the
// wording it must have, and one loop checks all rows in the same way. The rows hold templates as
// stored, with %s still in place, so filling in an argument is covered only by the two calls after
// the loop. Nothing is shared or changed between checks, so their order is free. A constant
// without a row is not compared, so a new message needs its own row.
TEST(Messages, LowerLayersKeepTheirTexts)
{
    // Holds pointers only, so whatever a row points to must outlive the loop. The string literals
    // used for names and expected texts last for the whole program.
    struct Row {
        // Typed by hand and used only in the failure output. The compiler does not tie it to the
        // constant beside it, so renaming a constant means changing this string too.
        const char* Name;
        // Taken from the constant itself, so a renamed or removed constant stops the build here
        // instead of failing at run time.
        const char* Text;
        // An independent literal, never built from the constant, since otherwise the comparison
        // could not fail. An intended change of wording has to be made here as well.
        const char* Expected;
    };
    // The array length follows from the rows, so adding one needs no count. Spaces at either end
    // of a text count, as in "Cannot open: %s " or " %s is not a .WAV file". Expected texts split
    // over two lines are joined by the compiler with nothing in between, so the space at the seam
    // must stand inside one of the pieces: "make " and "ONE" give "make ONE".
    const Row rows[] = {
        {"PlatformMessages::CannotOpenFile", PlatformMessages::CannotOpenFile,
         "Cannot open file %s"},
        {"PlatformMessages::CannotCreateFile", PlatformMessages::CannotCreateFile,
         "Cannot create file %s"},
        {"PlatformMessages::InvalidStreamMode", PlatformMessages::InvalidStreamMode,
         "Invalid Stream Mode"},
        {"PlatformMessages::ReadError", PlatformMessages::ReadError,
         "Read error on file %s"},
        {"PlatformMessages::SeekError", PlatformMessages::SeekError,
         "Seek error on file %s"},
        {"PlatformMessages::SizeError", PlatformMessages::SizeError,
         "Cannot read size of file %s"},
        {"PlatformMessages::NoFile", PlatformMessages::NoFile,
         "Stream has no file"},
        {"PlatformMessages::WarningCaption", PlatformMessages::WarningCaption,
         "Warning"},
        {"PlatformMessages::ErrorCaption", PlatformMessages::ErrorCaption,
         "Error"},
        {"PlatformMessages::InformationCaption", PlatformMessages::InformationCaption,
         "Information"},
        {"PlatformMessages::ConfirmCaption", PlatformMessages::ConfirmCaption,
         "Confirm"},
        {"PlatformMessages::OverwriteQuestion", PlatformMessages::OverwriteQuestion,
         "Overwrite %s?"},
        {"TrackMessages::NotAValidTrack", TrackMessages::NotAValidTrack,
         "This is not a valid NAX track"},
        {"TrackMessages::TooManyFragments", TrackMessages::TooManyFragments,
         "Too many fragments in NAX track, please use NAX VANTOR to make "
         "ONE Audio track of this file by using NAX Vantor menu File Manager"},
        {"TrackMessages::MissingDataFile", TrackMessages::MissingDataFile,
         "Missing or cannot open data file: %s "},
        {"TrackMessages::NotEnoughDataInFile", TrackMessages::NotEnoughDataInFile,
         "Not enough data in NAX data file: %s "},
        {"TrackMessages::CannotOpenTrackData", TrackMessages::CannotOpenTrackData,
         "Cannot open track data in: %s "},
        {"TrackMessages::NotEnoughData", TrackMessages::NotEnoughData,
         "Not enough data in NAX data file "},
        {"TrackMessages::IndexOutOfRange", TrackMessages::IndexOutOfRange,
         "Property index out of range"},
        {"TrackMessages::CannotWriteFile", TrackMessages::CannotWriteFile,
         "Cannot write to file %s"},
        {"TrackMessages::NoFreeFragmentNames", TrackMessages::NoFreeFragmentNames,
         "No free file names available(*.mpp), use NAX VANTOR, "
         "menu File manager to delete tracks or unused fragments"},
        {"WaveMessages::CannotOpen", WaveMessages::CannotOpen,
         "Cannot open: %s "},
        {"WaveMessages::UnableToOpen", WaveMessages::UnableToOpen,
         "Unable to open: %s "},
        {"WaveMessages::NotAWaveFile", WaveMessages::NotAWaveFile,
         " %s is not a .WAV file"},
        {"WaveMessages::NoWaveChunk", WaveMessages::NoWaveChunk,
         "RIFF file %s contains no WAVE Chunk"},
        {"WaveMessages::CorruptedData", WaveMessages::CorruptedData,
         "WAVE file contains corrupted data"},
        {"WaveMessages::FormatTooBig", WaveMessages::FormatTooBig,
         "Unknown format (chunk size wave format too big)"},
        {"WaveMessages::CannotReadFormat", WaveMessages::CannotReadFormat,
         "Unable to read data in WAVEFORMAT block"},
        {"WaveMessages::UnknownFormat", WaveMessages::UnknownFormat,
         "WAV file has unknown wave format"},
        {"WaveMessages::UnsupportedRate", WaveMessages::UnsupportedRate,
         "Cannot handle sample rate of this wave file"},
        {"WaveMessages::UnsupportedType", WaveMessages::UnsupportedType,
         "Cannot process this WAV type "},
        {"WaveMessages::NotOpenForReading", WaveMessages::NotOpenForReading,
         "File not open for reading!"},
        {"WaveMessages::CannotCreate", WaveMessages::CannotCreate,
         "Unable to open file: %s for saving"},
        {"WaveMessages::ChunkNotSaved", WaveMessages::ChunkNotSaved,
         "RIFF Chunk in %s not saved"},
        {"WaveMessages::FormatNotSaved", WaveMessages::FormatNotSaved,
         "Error: writing data WAVEFORMAT"},
        {"WaveMessages::DataChunkNotSaved", WaveMessages::DataChunkNotSaved,
         "RIFF data Chunk not saved"},
        {"WaveMessages::CannotSave", WaveMessages::CannotSave,
         "Cannot save Wave data"},
        {"FilterMessages::CannotReadCoefficients", FilterMessages::CannotReadCoefficients,
         "Cannot read file: NAXFIR.COF"},
        {"FilterMessages::InvalidFilterTypeSet", FilterMessages::InvalidFilterTypeSet,
         "Error: Invalid Zelk filtertype"},
        {"FilterMessages::InvalidFilterType", FilterMessages::InvalidFilterType,
         "Invalid Zelk filtertype"},
        {"CodingMessages::JointStereo", CodingMessages::JointStereo,
         "Cannot process jointly coded stereo mode"},
        {"CodingMessages::InvalidFrameRead", CodingMessages::InvalidFrameRead,
         "Invalid MPEG frame read"},
        {"CodingMessages::DecoderNotReady", CodingMessages::DecoderNotReady,
         "Decoder error: Invalid Zelk filter or Zelkframe"},
        {"CodingMessages::EncoderNotReady", CodingMessages::EncoderNotReady,
         "Encoder error: Invalid Zelk filter or Zelkframe"},
        {"CodingMessages::EncoderOnly44k", CodingMessages::EncoderOnly44k,
         "Encoder can only make 44khz"},
    };
    // EXPECT_STREQ compares characters, where EXPECT_EQ on two char pointers would compare
    // addresses. It does not end the test on a mismatch, so one run reports every differing row,
    // each by its name.
    for (const Row& r : rows)
        EXPECT_STREQ(r.Text, r.Expected) << r.Name;
    // The path replaces %s and the rest of the template stays, including the space after it:
    // "file: %s " becomes "file: /a/AF000001.MPP ".
    EXPECT_EQ(FormatMessage(TrackMessages::NotEnoughDataInFile, "/a/AF000001.MPP"),
              "Not enough data in NAX data file: /a/AF000001.MPP ");
    // This template has no %s, so the argument "x" must leave no trace and the text comes back
    // unchanged.
    EXPECT_EQ(FormatMessage(PlatformMessages::NoFile, "x"), "Stream has no file");
}
