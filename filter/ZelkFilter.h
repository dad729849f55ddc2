// The filter object between the sub-band domain and PCM: the two prototype
// windows from NAXFIR.COF, the cosine matrix of the current filter type, the
// filter-bank history, one frame of PCM and the state of the input
// up-sampler and peak meter. All storage is inside the object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "coding/CodingTables.h"
#include "platform/UserInterface.h"

namespace nax {

class TRiffStream;

constexpr uint8_t ftSynthesis = 0;
constexpr uint8_t ftAnalysis = 1;

// Where the coefficient file is looked for: the program's own directory,
// then ../share/nax2wav/ beside it (an installed layout).
std::vector<std::string> DefaultCoefficientFiles();

class TZelkFilter {
public:
    // coefficientFiles: the candidates tried in order; empty means
    // DefaultCoefficientFiles(). A missing file leaves Loaded false after the
    // message box "Cannot read file: NAXFIR.COF".
    TZelkFilter(TUserInterface& ui, TSubbandBlock& block, std::vector<std::string> coefficientFiles = {});
    TZelkFilter(const TZelkFilter&) = delete;
    TZelkFilter& operator=(const TZelkFilter&) = delete;

    bool LoadCoefficients();
    void SetFilterType(uint8_t type);
    bool CoefficientsLoaded() const { return Loaded; }
    void ResetHistory();
    void ProcessFrame();

    void SynthesizeSlot(int slot);
    void AnalyzeSlot(int slot);
    double InterpolateLeft(double x);
    double InterpolateRight(double x);
    uint16_t PeakLevels();

    // One frame of PCMSamples to the WAVE stream being written, in its format.
    void WritePCM(TRiffStream& wave);
    // One frame of the WAVE stream being read into PCMSamples.
    void ReadPCM(TRiffStream& wave);

    void BuildMatrix();
    void BuildWindowIndex();

    TUserInterface& UI;
    TSubbandBlock& Block;
    std::vector<std::string> CoefficientFiles;

    double SynthesisWindow[512] = {};
    double AnalysisWindow[512] = {};
    double CosineMatrix[64][64] = {};
    uint8_t FilterType = ftSynthesis;
    double HistoryLeft[1024] = {};
    double HistoryRight[1024] = {};
    int16_t WindowIndex[512] = {};
    bool Loaded = false;
    int32_t PCMSamples[768] = {};
    int32_t PeakLeft = 0;
    int32_t PeakRight = 0;
    double InterpolatorLeft[20] = {};
    double InterpolatorRight[20] = {};
    bool Upsample2 = false;
    bool Upsample4 = false;

    // Staging buffers: one frame exactly as it stands in the data chunk.
    int16_t WaveBuffer16[768] = {};
    uint8_t WaveBuffer8[768] = {};
};

} // namespace nax
