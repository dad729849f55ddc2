// The coefficient file, its loading and reloading, the filter type with its
// cosine matrix, and the window index.
#include <gtest/gtest.h>

#include <cmath>

#include "FilterFixtures.h"
#include "platform/Exceptions.h"
#include "platform/FileNames.h"
#include "filter/FilterMessages.h"
#include "ZelkFilterTestPeer.h"

using FilterPeer = nax::TZelkFilterTestPeer;

using nax::TZelkFilter;
using naxtest::RecordingUserInterface;

namespace {

const char* const Missing = nax::FilterMessages::CannotReadCoefficients;

// Each tap becomes four bytes, lowest first, whatever the host's byte order. 65536 is written as
// 00 00 01 00, and 512 taps give 2048 bytes.
std::vector<uint8_t> CoefficientBytes(const std::vector<int32_t>& taps)
{
    std::vector<uint8_t> bytes;
    for (int32_t v : taps) {
        // The shifts are done on the unsigned value, so negative taps split into their two's
        // complement bytes: -1 gives FF FF FF FF.
        uint32_t u = static_cast<uint32_t>(v);
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<uint8_t>(u >> (8 * b)));
    }
    return bytes;
}

// Fills 512 taps with repeatable values from -100000 to 100000, then pins seven entries the tests
// can name: plus and minus one after scaling, the smallest step, both ends of the int32 range, and
// the last tap, which shows whether the file is read to its end.
std::vector<int32_t> SampleTaps()
{
    std::vector<int32_t> taps(512);
    for (int i = 0; i < 512; ++i)
        taps[i] = (i * 7919 % 200001) - 100000;
    taps[0] = 65536;
    taps[1] = -65536;
    taps[2] = 1;
    taps[3] = INT32_MIN;
    taps[4] = INT32_MAX;
    taps[511] = -1;
    return taps;
}

// cos(m * pi / 64), with m reduced to one period first.
double Cos64(int m)
{
    // The remainder keeps the sign of m, so a negative argument needs a full period added: -16
    // stays -16 and becomes 112. 128 steps of pi / 64 make one turn.
    m %= 128;
    if (m < 0)
        m += 128;
    // The long double constant has the angle and cosine worked out in that type, and the result is
    // rounded to double once at the end.
    return static_cast<double>(std::cos(m * 3.141592653589793238462643383279502884L / 64));
}

} // namespace

// Loading is tried in the constructor and again on each SetFilterType while no coefficients are
// held. The message count therefore goes 1, 2, 3 and stays at 3 once the file can be read.
TEST(Coefficients, MissingFileShownOncePerAttemptAndLoadedOnceItAppears)
{
    std::string dir = naxtest::MakeTempDir("cof");
    std::string file = dir + "NAXFIR.COF";
    RecordingUserInterface ui;
    nax::TSubbandBlock block;
    TZelkFilter f(ui, block, {file});
    EXPECT_FALSE(f.CoefficientsLoaded());
    ASSERT_EQ(ui.Messages.size(), 1u);
    EXPECT_EQ(ui.Messages[0].Text, Missing);
    EXPECT_EQ(ui.Messages[0].Type, nax::TMsgDlgType::mtError);
    EXPECT_EQ(ui.Messages[0].Buttons, nax::mbOK);
    // After a failed load the window holds zeros.
    EXPECT_EQ(FilterPeer::SynthesisWindow(f)[0], 0.0);

    f.SetFilterType(nax::ftAnalysis);
    EXPECT_EQ(ui.Count(Missing), 2);
    f.SetFilterType(nax::ftSynthesis);
    EXPECT_EQ(ui.Count(Missing), 3);
    EXPECT_FALSE(f.CoefficientsLoaded());

    naxtest::WriteFile(file, CoefficientBytes(SampleTaps()));
    f.SetFilterType(nax::ftAnalysis);
    EXPECT_TRUE(f.CoefficientsLoaded());
    // Tap 0 is 65536, and the synthesis window is the tap divided by 65536.
    EXPECT_EQ(FilterPeer::SynthesisWindow(f)[0], 1.0);
    EXPECT_EQ(ui.Messages.size(), 3u);

    // Once loaded, the file is not read again.
    std::remove(file.c_str());
    // The file is gone by now, so another read would fail and add a fourth message. The count of 3
    // shows that none took place.
    f.SetFilterType(nax::ftSynthesis);
    EXPECT_TRUE(f.CoefficientsLoaded());
    EXPECT_EQ(ui.Messages.size(), 3u);
}

// Both windows come from the same taps: synthesis is tap / 65536 and analysis is tap / 2097152, a
// further factor of 32. Both divisors are powers of two, so the quotients are exact and can be
// compared with EQ. INT32_MIN gives -32768 in one and -1024 in the other.
TEST(Coefficients, WindowsFromTheTaps)
{
    std::string dir = naxtest::MakeTempDir("cof");
    std::vector<int32_t> taps = SampleTaps();
    std::vector<uint8_t> exact = CoefficientBytes(taps);
    std::vector<uint8_t> longer = exact;
    // 100 bytes past the 2048 that are needed must neither stop the load nor change a window
    // entry.
    for (int i = 0; i < 100; ++i)
        longer.push_back(0xA5);
    naxtest::WriteFile(dir + "exact.cof", exact);
    naxtest::WriteFile(dir + "longer.cof", longer);

    for (const char* name : {"exact.cof", "longer.cof"}) {
        SCOPED_TRACE(name);
        RecordingUserInterface ui;
        nax::TSubbandBlock block;
        TZelkFilter f(ui, block, {dir + name});
        ASSERT_TRUE(f.CoefficientsLoaded());
        EXPECT_TRUE(ui.Messages.empty());
        EXPECT_EQ(FilterPeer::SynthesisWindow(f)[0], 1.0);
        EXPECT_EQ(FilterPeer::AnalysisWindow(f)[0], 0.03125);
        EXPECT_EQ(FilterPeer::SynthesisWindow(f)[1], -1.0);
        EXPECT_EQ(FilterPeer::SynthesisWindow(f)[2], 1.0 / 65536);
        EXPECT_EQ(FilterPeer::SynthesisWindow(f)[3], -32768.0);
        EXPECT_EQ(FilterPeer::AnalysisWindow(f)[3], -1024.0);
        EXPECT_EQ(FilterPeer::SynthesisWindow(f)[4], 2147483647.0 / 65536);
        for (int i = 0; i < 512; ++i) {
            ASSERT_EQ(FilterPeer::SynthesisWindow(f)[i], taps[i] / 65536.0) << i;
            ASSERT_EQ(FilterPeer::AnalysisWindow(f)[i], taps[i] / 2097152.0) << i;
        }
    }
}

// One byte less than 512 * 4 has to act like a missing file: one message, and no entry of the
// window filled from the 511 taps that are complete.
TEST(Coefficients, ShortFileCountsAsUnreadable)
{
    std::string dir = naxtest::MakeTempDir("cof");
    std::vector<uint8_t> bytes = CoefficientBytes(SampleTaps());
    bytes.resize(2047);
    naxtest::WriteFile(dir + "short.cof", bytes);
    RecordingUserInterface ui;
    nax::TSubbandBlock block;
    TZelkFilter f(ui, block, {dir + "short.cof"});
    EXPECT_FALSE(f.CoefficientsLoaded());
    EXPECT_EQ(ui.Count(Missing), 1);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(FilterPeer::SynthesisWindow(f)[i], 0.0) << i;
}

// Constant taps tell the files apart: a.cof gives a window of 1.0 and b.cof one of 2.0. The
// missing and the 100-byte file are passed over without a message, because a later candidate
// loads, and b.cof wins by standing before a.cof.
TEST(Coefficients, CandidatesTriedInOrder)
{
    std::string dir = naxtest::MakeTempDir("cof");
    std::vector<int32_t> a(512, 65536);
    std::vector<int32_t> b(512, 131072);
    naxtest::WriteFile(dir + "a.cof", CoefficientBytes(a));
    naxtest::WriteFile(dir + "b.cof", CoefficientBytes(b));
    std::vector<uint8_t> shortFile(100, 0);
    naxtest::WriteFile(dir + "short.cof", shortFile);

    RecordingUserInterface ui;
    nax::TSubbandBlock block;
    TZelkFilter first(ui, block, {dir + "none.cof", dir + "short.cof", dir + "b.cof", dir + "a.cof"});
    EXPECT_TRUE(first.CoefficientsLoaded());
    EXPECT_EQ(FilterPeer::SynthesisWindow(first)[100], 2.0);
    EXPECT_TRUE(ui.Messages.empty());
}

// The order matters, since the first readable candidate is the one used. The file name is joined
// straight to the directory, so ProgramDirectory must end in a separator.
TEST(Coefficients, DefaultPlacesAreBesideTheProgramThenShare)
{
    const std::string dir = nax::ProgramDirectory();
    std::vector<std::string> places = nax::DefaultCoefficientFiles();
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0], dir + "NAXFIR.COF");
    EXPECT_EQ(places[1], dir + "../share/nax2wav/NAXFIR.COF");

    // The build puts the coefficient file beside the test program.
    RecordingUserInterface ui;
    nax::TSubbandBlock block;
    TZelkFilter f(ui, block);
    EXPECT_TRUE(f.CoefficientsLoaded());
    EXPECT_TRUE(ui.Messages.empty());
}

// The expected values carry nine decimals while the taps are whole multiples of 1/65536, hence the
// tolerance: entry 1 is -1/65536 = -0.0000152588, listed as -0.000015259. The ratio of 32 between
// the windows is exact and is tested without one.
TEST(Coefficients, BuildFileIsTheStandardWindow)
{
    filtertest::LoadedFilter lf;
    const TZelkFilter& f = lf.filter;
    ASSERT_TRUE(f.CoefficientsLoaded());
    // A few taps of the standard's synthesis window D[i].
    EXPECT_EQ(FilterPeer::SynthesisWindow(f)[0], 0.0);
    EXPECT_NEAR(FilterPeer::SynthesisWindow(f)[1], -0.000015259, 1e-8);
    EXPECT_NEAR(FilterPeer::SynthesisWindow(f)[64], 0.003250122, 1e-8);
    EXPECT_NEAR(FilterPeer::SynthesisWindow(f)[128], 0.031082153, 1e-8);
    EXPECT_NEAR(FilterPeer::SynthesisWindow(f)[256], 1.144989014, 1e-8);
    EXPECT_NEAR(FilterPeer::SynthesisWindow(f)[511], 0.000015259, 1e-8);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(FilterPeer::AnalysisWindow(f)[i], FilterPeer::SynthesisWindow(f)[i] / 32) << i;
}

// SetFilterType has to check its argument before it rebuilds the matrix or clears the history. A
// valid type, a marked history entry and a matrix entry are set up or noted first, and each must
// survive the refused call.
TEST(FilterType, InvalidTypeChangesNothing)
{
    filtertest::LoadedFilter lf;
    TZelkFilter& f = lf.filter;
    f.SetFilterType(nax::ftAnalysis);
    FilterPeer::HistoryLeft(f)[5] = 0.25;
    const double m = FilterPeer::CosineMatrix(f)[3][40];
    try {
        f.SetFilterType(2);
        // Reached only when nothing was thrown. FAIL records the failure and returns from the
        // test, so the checks below are skipped.
        FAIL() << "no exception";
    } catch (const nax::Exception& e) {
        EXPECT_EQ(e.Message, nax::FilterMessages::InvalidFilterTypeSet);
    }
    EXPECT_EQ(FilterPeer::FilterType(f), nax::ftAnalysis);
    EXPECT_EQ(FilterPeer::CosineMatrix(f)[3][40], m);
    EXPECT_EQ(FilterPeer::HistoryLeft(f)[5], 0.25);
}

TEST(FilterType, ProcessFrameRefusesUnknownTypeAndTouchesNothing)
{
    filtertest::LoadedFilter lf;
    TZelkFilter& f = lf.filter;
    lf.block[7] = 0.5;
    FilterPeer::PCMSamples(f)[9] = 123;
    // Written through the peer because SetFilterType would refuse 7. ProcessFrame must then reject
    // the type itself, before either kernel writes to the block or to PCMSamples.
    FilterPeer::FilterType(f) = 7;
    try {
        f.ProcessFrame();
        FAIL() << "no exception";
    } catch (const nax::Exception& e) {
        EXPECT_EQ(e.Message, nax::FilterMessages::InvalidFilterType);
    }
    EXPECT_EQ(lf.block[7], 0.5);
    EXPECT_EQ(FilterPeer::PCMSamples(f)[9], 123);
}

// The analysis matrix is 32 by 64 with entries cos((2i + 1)(k - 16) pi / 64), and the synthesis
// matrix is 64 by 32 with cos((16 + i)(2k + 1) pi / 64). The tolerance of 2.3e-16 is just above
// 2^-52, so it forgives differences in the last bits only.
TEST(FilterType, CosineMatrixOfEachType)
{
    filtertest::LoadedFilter lf;
    TZelkFilter& f = lf.filter;

    f.SetFilterType(nax::ftAnalysis);
    // With k = 16 the angle is zero, so the entry must be exactly 1.0.
    EXPECT_EQ(FilterPeer::CosineMatrix(f)[0][16], 1.0);
    EXPECT_DOUBLE_EQ(FilterPeer::CosineMatrix(f)[0][0], std::cos(3.14159265358979323846 / 4));
    for (int i = 0; i < 32; ++i)
        for (int k = 0; k < 64; ++k)
            ASSERT_NEAR(FilterPeer::CosineMatrix(f)[i][k], Cos64((2 * i + 1) * (k - 16)), 2.3e-16) << i << "," << k;

    f.SetFilterType(nax::ftSynthesis);
    EXPECT_DOUBLE_EQ(FilterPeer::CosineMatrix(f)[0][0], std::cos(3.14159265358979323846 / 4));
    // The angle is 32 pi / 64, a quarter turn. The cosine of pi / 2 held as a double is about
    // 6e-17, which this limit rejects, so the matrix must be worked out more precisely than that.
    EXPECT_NEAR(FilterPeer::CosineMatrix(f)[16][0], 0.0, 1e-18);
    EXPECT_EQ(FilterPeer::CosineMatrix(f)[48][0], -1.0);
    for (int i = 0; i < 64; ++i)
        for (int k = 0; k < 32; ++k)
            ASSERT_NEAR(FilterPeer::CosineMatrix(f)[i][k], Cos64((16 + i) * (2 * k + 1)), 2.3e-16) << i << "," << k;
    // Worked out: rows 0..16 and 33..48, and the 12 rows where the stored
    // doubles miss the symmetry by the last bit; 45 rows, padded to 48.
    EXPECT_EQ(FilterPeer::ExtraRowCount(f), 12);
    // Row 32 - i is the negative of row i for i up to 16, and row 96 - i equals row i for i from
    // 33 to 63. Only 17 + 16 rows are thus distinct; the 12 inexact ones make 45, and the next
    // multiple of 16 is 48.
    EXPECT_EQ(FilterPeer::SynthesisRowCount(f), 48);
}

TEST(FilterType, ChangeClearsHistory)
{
    filtertest::LoadedFilter lf;
    TZelkFilter& f = lf.filter;
    FilterPeer::HistoryLeft(f)[10] = 1.0;
    // An index near the end of the 1024 entries shows up a reset that clears only the front part.
    FilterPeer::HistoryRight(f)[1000] = 1.0;
    FilterPeer::InterpolatorLeft(f)[3] = 1.0;
    f.SetFilterType(nax::ftAnalysis);
    for (int k = 0; k < 1024; ++k)
        ASSERT_TRUE(FilterPeer::HistoryLeft(f)[k] == 0.0 && FilterPeer::HistoryRight(f)[k] == 0.0) << k;
    EXPECT_EQ(FilterPeer::InterpolatorLeft(f)[3], 0.0);
}

// The index maps window position 64a + b to a place in V: the first 32 of each 64 come from 128a +
// b, the rest from 128a + 64 + b. Position 32 (a = 0, b = 32) gives 96, and 511 (a = 7, b = 63)
// gives 896 + 64 + 63 = 1023.
TEST(WindowIndex, Entries)
{
    filtertest::LoadedFilter lf;
    const TZelkFilter& f = lf.filter;
    EXPECT_EQ(FilterPeer::WindowIndex(f)[0], 0);
    EXPECT_EQ(FilterPeer::WindowIndex(f)[1], 1);
    EXPECT_EQ(FilterPeer::WindowIndex(f)[2], 2);
    EXPECT_EQ(FilterPeer::WindowIndex(f)[3], 3);
    EXPECT_EQ(FilterPeer::WindowIndex(f)[32], 96);
    EXPECT_EQ(FilterPeer::WindowIndex(f)[64], 128);
    EXPECT_EQ(FilterPeer::WindowIndex(f)[511], 1023);
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 64; ++b)
            ASSERT_EQ(FilterPeer::WindowIndex(f)[64 * a + b], b < 32 ? 128 * a + b : 128 * a + 64 + b);
}
