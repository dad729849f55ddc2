/*
 * Decodes a list of tracks into a folder and counts what became of each. Run checks the list, adds
 * up the frames for the progress fraction and starts the runs; the overrides choose each run's
 * files and sort its outcome into the counters. Stop may be called from an event handler while Run
 * is still working.
 */
#include "app/ArchiveConvert.h"

#include <filesystem>
#include <system_error>

#include "engine/FileKind.h"
#include "platform/FileNames.h"

namespace nax {

std::string ArchiveOutputName(const std::string& base, const std::string& track, const std::string& outDir)
{
    // The closing slash keeps the base "/music" from matching "/music2/A.TRK". A track outside the
    // base keeps its file name only, without folders.
    const std::string prefix = base.empty() || base.back() == '/' ? base : base + "/";
    std::string relative = track.compare(0, prefix.size(), prefix) == 0 ? track.substr(prefix.size())
                                                                         : ExtractFileName(track);
    const std::string out = outDir.empty() || outDir.back() == '/' ? outDir : outDir + "/";
    return ChangeFileExt(out + relative, OutputExtension(cmDecoding));
}

TArchiveBatch::TArchiveBatch(TZelkConvertor& convertor, TUserInterface& ui, std::string base, std::string outDir,
                             std::function<void(double)> progress)
    : TBatchPlan(convertor, ui), Base(std::move(base)), OutDir(std::move(outDir)), Progress(std::move(progress))
{
}

bool TArchiveBatch::Select(TZelkConvertor& conv, const TBatchRun& run)
{
    const std::string output = run.Output.empty() ? ArchiveOutputName(Base, run.Input, OutDir) : run.Output;
    // The folder of the output must exist for the disk space to be known.
    std::error_code ignored;
    std::filesystem::create_directories(ExtractFilePath(output), ignored);
    conv.SetWaveFormat(2, 44100, 16);
    conv.SetConvertorMode(cmDecoding);
    conv.SetTrackName(run.Input);
    if (conv.TrackName().empty())
        return false;
    conv.SetWaveName(output);
    return true;
}

void TArchiveBatch::ConvertOne(const TBatchRun& run)
{
    // Set by the convertor when the first frame begins, this tells a run that decoded something
    // from one that never began. The callback holds a reference to this local, so it must be taken
    // off again before the method returns.
    bool started = false;
    Convertor.OnStartFirstFrame = [&started](TZelkConvertor&) { started = true; };
    Convertor.OnFrameFinished = [this](TZelkConvertor& c) {
        if (Progress && Total > 0)
            Progress(static_cast<double>(Done + c.Processed()) / static_cast<double>(Total));
    };
    try {
        TBatchPlan::ConvertOne(run);
    } catch (const Exception& e) {
        // The failure is shown and counted here and goes no further.
        UI.ShowError(e.Message);
        started = false;
    }
    Convertor.OnStartFirstFrame = nullptr;
    Convertor.OnFrameFinished = nullptr;
    // The whole length is counted even for a run that ended early, so that the next track's
    // progress starts at the right place.
    Done += run.FrameMax;
    if (!started)
        ++NotConverted;
    else if (Convertor.LastRunBrokenAt != 0)
        ++BrokenOff;
    else if (Stopped)
        ++NotConverted; // its output holds the frames before the stop
    else
        ++Decoded;
    if (Progress && Total > 0)
        Progress(static_cast<double>(Done) / static_cast<double>(Total));
}

bool TArchiveBatch::CheckFailed(const TBatchRun&, const Exception& failure)
{
    UI.ShowError(failure.Message);
    return true;
}

void TArchiveBatch::OnRefused(const TBatchRefusal&)
{
    ++NotConverted;
}

bool TArchiveBatch::RunsStopped() const
{
    return Stopped || TBatchPlan::RunsStopped();
}

void TArchiveBatch::NotRun(const TBatchRun&)
{
    ++NotConverted;
}

void TArchiveBatch::Stop()
{
    Stopped = true;
    Convertor.AbortRun();
}

std::string TArchiveBatch::Run(const std::vector<std::string>& tracks)
{
    Check(tracks);
    Total = 0;
    for (const TBatchRun& run : Runs())
        Total += run.FrameMax;
    if (Progress)
        Progress(0);
    // A stop that came before the runs began skips them all.
    if (!Stopped)
        RunAll();
    // The parts with a count of 0 are left out: "3 decoded, 1 not converted (stopped) into /out".
    std::string text = std::to_string(Decoded) + " decoded";
    if (BrokenOff > 0)
        text += ", " + std::to_string(BrokenOff) + " broken off at a damaged frame";
    if (NotConverted > 0)
        text += ", " + std::to_string(NotConverted) + " not converted";
    if (Stopped)
        text += " (stopped)";
    return text + " into " + OutDir;
}

} // namespace nax
