// The filter object between the sub-band domain and PCM: the two prototype
// windows from NAXFIR.COF, the cosine matrix of the current filter type, the
// filter-bank history, one frame of PCM and the state of the input
// up-sampler and peak meter. All storage is inside the object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filter/SubbandBlock.h"
#include "platform/UserInterface.h"

namespace nax {

class TPCMSink;
class TPCMSource;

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
    // A filter for another block with the model's windows and filter type
    // and a history of its own, cleared; reads no file and shows nothing.
    // Several of them work on the frames of one run side by side.
    TZelkFilter(const TZelkFilter& model, TSubbandBlock& block);
    TZelkFilter(const TZelkFilter&) = delete;
    TZelkFilter& operator=(const TZelkFilter&) = delete;

    // Reads the first candidate that opens and holds all 512 taps (2048
    // bytes) into both windows. When none does, shows "Cannot read file:
    // NAXFIR.COF" once, leaves the windows as they were and answers false.
    bool LoadCoefficients();
    void SetFilterType(uint8_t type);
    bool CoefficientsLoaded() const { return Loaded; }
    void ResetHistory();
    // Clears the history as ResetHistory does and puts the ring where a run
    // of the current filter type has it after `slots` slots: the state from
    // which that many slots later ones come out as in the run itself, once
    // the history has filled again.
    void ResetHistoryAt(int64_t slots);
    void ProcessFrame();

    void SynthesizeSlot(int slot);
    void AnalyzeSlot(int slot);
    double InterpolateLeft(double x);
    double InterpolateRight(double x);
    uint16_t PeakLevels();

    // One frame of PCMSamples to the output being written (a WAVE stream or
    // another PCM sink), in its format.
    void WritePCM(TPCMSink& wave);
    // One frame of the input being read (a WAVE stream or another PCM
    // source) into PCMSamples.
    void ReadPCM(TPCMSource& wave);

    // The two halves of WritePCM and ReadPCM around the stream call.
    // PCMSamples into the staging buffer of the format; answers the bytes to write.
    int32_t FillWaveBuffer(int32_t channels, int32_t bits);
    // Raises "Cannot process this WAV type " for a format the staging
    // buffers cannot hold (checked before any sample data is read).
    static void CheckWaveFormat(int32_t channels, int32_t bits);
    // The staging buffer, of which the read delivered `delivered` bytes, into
    // PCMSamples; sets the up-sampling flags. What the read did not deliver
    // counts as silence. Raises "Cannot process this WAV type " for a rate
    // other than 44100, 22050 and 11025.
    void TakeWaveBuffer(int32_t rate, int32_t channels, int32_t bits, int32_t delivered);

    void BuildMatrix();
    void BuildWindowIndex();
    // Derives the column-ordered copies of CosineMatrix the filter banks
    // run on, and finds the synthesis rows that do not follow exactly from
    // the cosine symmetries. Called by BuildMatrix.
    void PrepareMatrixKernels();

    // V[k] (synthesis) or X[k] (analysis) of a channel (0 = left).
    double HistoryValue(int channel, int k) const;

    // What the converter's runs see of the filter's state; the state itself
    // is private. The tests and benchmarks reach all of it through
    // TZelkFilterTestPeer.
    uint8_t GetFilterType() const { return FilterType; }
    // One frame of PCM values: 384 interleaved pairs, left first.
    const int32_t* GetPCMSamples() const { return PCMSamples; }
    // A frame that could not be decoded leaves silence.
    void ClearPCMSamples();
    // The peak meter of the current input frame, for PeakLevels. A run that
    // analyses frames on other filters puts each frame's peaks back here
    // before the frame is encoded.
    int32_t GetPeakLeft() const { return PeakLeft; }
    int32_t GetPeakRight() const { return PeakRight; }
    void SetPeaks(int32_t left, int32_t right);
    // The staging buffer of a sample size (16: WaveBuffer16 as bytes, else
    // WaveBuffer8): FillWaveBuffer's output, TakeWaveBuffer's input.
    uint8_t* StagingBuffer(int32_t bits) { return bits == 16 ? reinterpret_cast<uint8_t*>(WaveBuffer16) : WaveBuffer8; }
    const uint8_t* StagingBuffer(int32_t bits) const
    {
        return bits == 16 ? reinterpret_cast<const uint8_t*>(WaveBuffer16) : WaveBuffer8;
    }

private:
    friend struct TZelkFilterTestPeer;

    TUserInterface& UI;
    TSubbandBlock& Block;
    std::vector<std::string> CoefficientFiles;

    double SynthesisWindow[512] = {};
    double AnalysisWindow[512] = {};
    double CosineMatrix[64][64] = {};
    uint8_t FilterType = ftSynthesis;
    // The histories are rings: V[k] of the synthesis is entry
    // (HistoryBase + k) mod 1024, X[k] of the analysis entry
    // (HistoryBase + k) mod 512, so a slot's shift moves HistoryBase only.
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

    int32_t HistoryBase = 0;
    // The analysis matrix by column: M[i][k] at 32k + i.
    alignas(64) double MatrixByColumn[2048] = {};
    // The synthesis rows that are worked out, by column: row c of them at
    // SynthesisRowCount * k + c, padded with zero rows to a multiple of 4.
    // They are rows 0..15, 33..48 and 16, then the ExtraRows. The others
    // follow from the cosine symmetries N[32 - i] = -N[i] (i = 0..15) and
    // N[96 - i] = N[i] (i = 49..63) wherever the stored doubles keep them
    // exactly; a row where they do not is an extra row. Either way V[i] is
    // the same double the full product gives.
    alignas(64) double SynthesisRows[2048] = {};
    int32_t SynthesisRowCount = 0;
    int8_t ExtraRows[32] = {};
    int32_t ExtraRowCount = 0;
};

} // namespace nax
