// The filter object: construction, the coefficient file, the filter type
// with its cosine matrix, the window index and the history.
#include "filter/ZelkFilter.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>

#include "platform/Exceptions.h"
#include "platform/FileNames.h"
#include "filter/FilterMessages.h"
#include "platform/FileStream.h"

namespace nax {

namespace {

constexpr int TapCount = 512;
constexpr int CoefficientBytes = 4 * TapCount;
const char* const CoefficientMessage = FilterMessages::CannotReadCoefficients;

// Reads all 512 taps of one candidate. False when the file cannot be opened
// or holds fewer than 2048 bytes; read failures of an opened file propagate.
bool ReadCoefficientFile(const std::string& fileName, int32_t (&taps)[TapCount])
{
    uint8_t bytes[CoefficientBytes];
    int32_t got = 0;
    try {
        TFileStream file(fileName, fmOpenRead);
        while (got < CoefficientBytes) {
            int32_t n = file.Read(bytes + got, CoefficientBytes - got);
            // Read may deliver fewer bytes than asked, so the loop goes on from got. Zero or a
            // negative count ends it, and the length test below then rejects a short file.
            if (n <= 0)
                break;
            got += n;
        }
    } catch (const EFOpenError&) {
        return false;
    }
    if (got < CoefficientBytes)
        return false;
    for (int i = 0; i < TapCount; ++i) {
        // Assembled from single bytes, low byte first, so the result is the same on any host. The
        // casts come before the shifts because a byte shifted by 24 as int could reach the sign
        // bit.
        uint32_t u = static_cast<uint32_t>(bytes[4 * i]) | (static_cast<uint32_t>(bytes[4 * i + 1]) << 8) |
                     (static_cast<uint32_t>(bytes[4 * i + 2]) << 16) | (static_cast<uint32_t>(bytes[4 * i + 3]) << 24);
        taps[i] = static_cast<int32_t>(u);
    }
    return true;
}

} // namespace

std::vector<std::string> DefaultCoefficientFiles()
{
    const std::string dir = ProgramDirectory();
    return {dir + "NAXFIR.COF", dir + "../share/nax2wav/NAXFIR.COF"};
}

TZelkFilter::TZelkFilter(TUserInterface& ui, TSubbandBlock& block, std::vector<std::string> coefficientFiles)
    : UI(ui), Block(block), CoefficientFiles(std::move(coefficientFiles))
{
    if (CoefficientFiles.empty())
        CoefficientFiles = DefaultCoefficientFiles();
    // BuildMatrix branches on FilterType, so the type is set before it runs. A failed load does
    // not stop construction; Loaded stays false and SetFilterType tries again.
    FilterType = ftSynthesis;
    ResetHistory();
    Loaded = LoadCoefficients();
    BuildMatrix();
    BuildWindowIndex();
}

// Takes over the model's windows without reading the file again, but starts with a cleared history
// of its own. The tables are rebuilt from the copied filter type.
TZelkFilter::TZelkFilter(const TZelkFilter& model, TSubbandBlock& block)
    : UI(model.UI), Block(block), CoefficientFiles(model.CoefficientFiles)
{
    std::memcpy(SynthesisWindow, model.SynthesisWindow, sizeof SynthesisWindow);
    std::memcpy(AnalysisWindow, model.AnalysisWindow, sizeof AnalysisWindow);
    Loaded = model.Loaded;
    FilterType = model.FilterType;
    ResetHistory();
    BuildMatrix();
    BuildWindowIndex();
}

// The first candidate that reads completely wins. If none does, both windows keep their previous
// contents.
bool TZelkFilter::LoadCoefficients()
{
    int32_t taps[TapCount];
    for (const std::string& name : CoefficientFiles) {
        if (!ReadCoefficientFile(name, taps))
            continue;
        for (int i = 0; i < TapCount; ++i) {
            // The analysis window is the synthesis window divided by 32: a tap of 65536 becomes
            // 1.0 here and 0.03125 below.
            SynthesisWindow[i] = taps[i] / 65536.0;
            AnalysisWindow[i] = taps[i] / 2097152.0;
        }
        return true;
    }
    UI.ShowError(CoefficientMessage);
    return false;
}

// An invalid type throws before any member changes. The history has to be cleared with the switch,
// because the two filter types use the same arrays as rings of different length and step.
void TZelkFilter::SetFilterType(uint8_t type)
{
    if (type > 1)
        throw Exception(FilterMessages::InvalidFilterTypeSet);
    if (!Loaded)
        Loaded = LoadCoefficients();
    FilterType = type;
    BuildMatrix();
    ResetHistory();
}

void TZelkFilter::ResetHistory()
{
    std::memset(HistoryLeft, 0, sizeof HistoryLeft);
    std::memset(HistoryRight, 0, sizeof HistoryRight);
    std::memset(InterpolatorLeft, 0, sizeof InterpolatorLeft);
    std::memset(InterpolatorRight, 0, sizeof InterpolatorRight);
    HistoryBase = 0;
}

void TZelkFilter::ResetHistoryAt(int64_t slots)
{
    ResetHistory();
    // A synthesis slot moves the ring by 64 of 1024 entries, an analysis
    // slot by 32 of 512.
    const int64_t step = FilterType == ftAnalysis ? 32 : 64;
    const int64_t mask = FilterType == ftAnalysis ? 511 : 1023;
    // Gives the base that many slots would have left. For synthesis, 3 slots give -192 & 1023 =
    // 832, as do the steps 960, 896, 832. Taking the remainder first keeps the product small and
    // drops only whole turns of the ring.
    HistoryBase = static_cast<int32_t>((-(slots % (mask + 1)) * step) & mask);
}

// Slots must run in ascending order: each one moves HistoryBase and builds on the history of those
// before it, and analysis slot 0 restarts the peaks.
void TZelkFilter::ProcessFrame()
{
    if (FilterType == ftSynthesis) {
        for (int s = 0; s < Slots; ++s)
            SynthesizeSlot(s);
    } else if (FilterType == ftAnalysis) {
        for (int s = 0; s < Slots; ++s)
            AnalyzeSlot(s);
    } else {
        throw Exception(FilterMessages::InvalidFilterType);
    }
}

void TZelkFilter::BuildMatrix()
{
    // pi and every entry in extended precision, each entry stored as a double.
    const long double pi = 3.141592653589793238462643383279502884L;
    if (FilterType == ftSynthesis) {
        for (int i = 0; i < 64; ++i)
            for (int k = 0; k < 32; ++k)
                CosineMatrix[i][k] = static_cast<double>(
                    std::cos((static_cast<long double>(i) + 16.0L) * (static_cast<long double>(k) + 0.5L) * pi / 32.0L));
    } else {
        for (int i = 0; i < 32; ++i)
            for (int k = 0; k < 64; ++k)
                CosineMatrix[i][k] = static_cast<double>(
                    std::cos((static_cast<long double>(k) - 16.0L) * (static_cast<long double>(i) + 0.5L) * pi / 32.0L));
    }
    PrepareMatrixKernels();
}

void TZelkFilter::PrepareMatrixKernels()
{
    // Clearing also supplies the zero padding rows that the rounded-up row count below relies on.
    std::memset(MatrixByColumn, 0, sizeof MatrixByColumn);
    std::memset(SynthesisRows, 0, sizeof SynthesisRows);
    SynthesisRowCount = 0;
    if (FilterType != ftSynthesis) {
        for (int k = 0; k < 64; ++k)
            for (int i = 0; i < 32; ++i)
                MatrixByColumn[32 * k + i] = CosineMatrix[i][k];
        return;
    }
    // Rows 0..15, 33..48 and 16 are always worked out; rows 17..32 and
    // 49..63 follow from them wherever the stored doubles keep the symmetry.
    int computed[64];
    // The order of computed is the layout Expand reads: y[0..15], y[16..31], y[32], then extra row
    // e at y[33 + e]. Change both together.
    int count = 0;
    for (int i = 0; i <= 15; ++i)
        computed[count++] = i;
    for (int i = 33; i <= 48; ++i)
        computed[count++] = i;
    // Row 16 would be its own partner under 32 - i, so it cannot be derived from another row.
    computed[count++] = 16;
    ExtraRowCount = 0;
    for (int i = 17; i <= 63; ++i) {
        if (i >= 33 && i <= 48)
            continue;
        // The comparison is exact, with no tolerance, since a derived row must give the same bits
        // as its own sum. Row 20 is tested against minus row 12, row 50 against row 46.
        bool follows = true;
        for (int k = 0; k < 32; ++k)
            follows = follows && (i <= 32 ? CosineMatrix[i][k] == -CosineMatrix[32 - i][k]
                                          : CosineMatrix[i][k] == CosineMatrix[96 - i][k]);
        if (!follows) {
            ExtraRows[ExtraRowCount++] = static_cast<int8_t>(i);
            computed[count++] = i;
        }
    }
    // Rounded up to whole groups of four for the vector kernels; 33 rows become 36. The count is
    // also the stride between columns, so it must be final before the copy.
    SynthesisRowCount = (count + 3) / 4 * 4;
    for (int k = 0; k < 32; ++k)
        for (int c = 0; c < count; ++c)
            SynthesisRows[SynthesisRowCount * k + c] = CosineMatrix[computed[c]][k];
}

void TZelkFilter::BuildWindowIndex()
{
    // Entry 32 is 32 + 64 = 96 and entry 64 is 128. The largest, entry 511, is 63 + 960 = 1023,
    // the last place in the synthesis ring.
    for (int j = 0; j < 512; ++j)
        WindowIndex[j] = static_cast<int16_t>((j % 64) + 64 * (j / 32));
}

// Here k counts from the current ring start, so in analysis 0 is the newest sample. The mask wraps
// the index by the length the current filter type uses.
double TZelkFilter::HistoryValue(int channel, int k) const
{
    const double* h = channel == 0 ? HistoryLeft : HistoryRight;
    const int mask = FilterType == ftAnalysis ? 511 : 1023;
    return h[(HistoryBase + k) & mask];
}

void TZelkFilter::ClearPCMSamples()
{
    std::fill(std::begin(PCMSamples), std::end(PCMSamples), 0);
}

void TZelkFilter::SetPeaks(int32_t left, int32_t right)
{
    PeakLeft = left;
    PeakRight = right;
}

} // namespace nax
