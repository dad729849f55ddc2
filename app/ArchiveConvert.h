// Decoding tracks chosen in the archive window into a folder, keeping the
// tree they come from: BOX/TAPES/SONG.TRK below the browsed folder becomes
// OUT/BOX/TAPES/SONG.WAV. Runs through the batch plan both programs use, so
// every question is asked before the first track starts.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/BatchPlan.h"

namespace nax {

// The WAVE file a track below base decodes to under outDir.
std::string ArchiveOutputName(const std::string& base, const std::string& track, const std::string& outDir);

class TArchiveBatch : public TBatchPlan {
public:
    // progress: called after every frame with the fraction of all the
    // batch's frames done (0..1).
    TArchiveBatch(TZelkConvertor& convertor, TUserInterface& ui, std::string base, std::string outDir,
                  std::function<void(double)> progress);

    // Checks, then decodes; answers a line saying what became of the
    // selection.
    std::string Run(const std::vector<std::string>& tracks);
    // Ends the batch after the current frame.
    void Stop();

    int Decoded = 0;
    int BrokenOff = 0; // decoded up to a damaged frame
    int NotConverted = 0;
    bool Stopped = false;

protected:
    bool Select(TZelkConvertor& convertor, const TBatchRun& run) override;
    void ConvertOne(const TBatchRun& run) override;
    bool CheckFailed(const TBatchRun& run, const Exception& failure) override;
    void OnRefused(const TBatchRefusal& refusal) override;
    bool RunsStopped() const override;
    void NotRun(const TBatchRun& run) override;

private:
    std::string Base;
    std::string OutDir;
    std::function<void(double)> Progress;
    int64_t Total = 0;
    int64_t Done = 0;
};

} // namespace nax
