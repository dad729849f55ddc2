/*
 * Converts a list of files in two phases on one convertor. Check puts the files through type,
 * input and output tests and sorts them into Accepted, with the settled output name, and Refused,
 * with the kind of refusal. RunAll then works through Accepted, so it needs a Check before it, and
 * selects each input again because the convertor has moved on to other files since.
 */
#include "engine/BatchPlan.h"

#include "engine/RunScope.h"
#include "platform/Exceptions.h"

namespace nax {

TBatchPlan::TBatchPlan(TZelkConvertor& convertor, TUserInterface& ui) : Convertor(convertor), UI(ui) {}

const std::string& TBatchPlan::OutputNameOf(const TZelkConvertor& convertor)
{
    return convertor.ConvertorMode() == cmDecoding ? convertor.WaveName() : convertor.TrackName();
}

// Counterpart of OutputNameOf, but the direction comes from the run, not from the convertor's
// mode.
void TBatchPlan::SetOutput(TZelkConvertor& convertor, const TBatchRun& run)
{
    if (run.Direction == cmDecoding)
        convertor.SetWaveName(run.Output);
    else
        convertor.SetTrackName(run.Output);
}

// Prepares a convertor other than the plan's own, which is why the encoder mode is copied first.
// On false the worker keeps that mode but has not been given the run's output name.
bool TBatchPlan::SetUpRun(TZelkConvertor& worker, const TBatchRun& run)
{
    worker.SetEncoderMode(Convertor.GetEncoderMode());
    if (!Select(worker, run))
        return false;
    SetOutput(worker, run);
    return true;
}

void TBatchPlan::Check(const std::vector<std::string>& files)
{
    Selection = files;
    Accepted.clear();
    Refused.clear();
    for (size_t i = 0; i < Selection.size(); ++i) {
        TBatchRun run;
        run.Index = i;
        run.Input = Selection[i];
        run.Kind = KindOf(run.Input);
        run.Direction = DirectionOf(run.Kind);
        // After a stop the loop still goes round, so the remaining files are listed as refused
        // too.
        if (ChecksStopped()) {
            Refuse(run, TRefusalKind::rkStopped);
            continue;
        }
        try {
            if (CheckOne(run)) {
                Accepted.push_back(run);
                OnAccepted(Accepted.back());
            }
        } catch (const Exception& e) {
            // Unless CheckFailed takes the error, it leaves Check and the files after this one are
            // in neither list.
            if (!CheckFailed(run, e))
                throw;
            Refuse(run, TRefusalKind::rkFailed, e.Message);
        }
    }
}

bool TBatchPlan::CheckOne(TBatchRun& run)
{
    if (run.Kind == TFileKind::fkOther) {
        UI.MessageDlg(WrongTypeMessage(run.Input), TMsgDlgType::mtError, mbOK);
        Refuse(run, TRefusalKind::rkWrongType);
        return false;
    }
    if (!Select(Convertor, run)) {
        Refuse(run, TRefusalKind::rkInputRefused);
        return false;
    }
    run.Output = OutputNameOf(Convertor);
    // The proposed name is tested before the convertor's questions, so the user is not asked about
    // an output that is refused anyway.
    if (std::optional<std::string> reason = RunChecks(ProposedOutputChecks, run)) {
        Refuse(run, TRefusalKind::rkOutputRefused, *reason);
        return false;
    }
    // The overwrite question, another name and the disk space.
    run.Output = run.Direction == cmDecoding ? Convertor.CheckDecode(run.Input) : Convertor.CheckEncode(run.Input);
    if (run.Output.empty()) {
        Refuse(run, TRefusalKind::rkNotConfirmed);
        return false;
    }
    // Tested on the final name, which may differ from the proposed one.
    if (std::optional<std::string> reason = RunChecks(AcceptedOutputChecks, run)) {
        Refuse(run, TRefusalKind::rkOutputRefused, *reason);
        return false;
    }
    if (!Confirm(run)) {
        Refuse(run, TRefusalKind::rkNotConfirmed);
        return false;
    }
    // Copied while the convertor still holds this file; the next one goes through the same object.
    run.Channels = Convertor.Channels;
    run.SampleRate = Convertor.SampleRate;
    run.BitsPerSample = Convertor.BitsPerSample;
    run.FrameMax = Convertor.FrameMax();
    return true;
}

// The first check to give a reason ends the search; empty function objects are passed over. Even
// an empty reason text counts as a refusal.
std::optional<std::string> TBatchPlan::RunChecks(const std::vector<TOutputCheck>& checks,
                                                 const TBatchRun& run) const
{
    for (const TOutputCheck& check : checks)
        if (check)
            if (std::optional<std::string> reason = check(*this, run))
                return reason;
    return std::nullopt;
}

void TBatchPlan::Refuse(const TBatchRun& run, TRefusalKind kind, std::string reason)
{
    Refused.push_back(TBatchRefusal{run.Index, run.Input, kind, std::move(reason)});
    OnRefused(Refused.back());
}

void TBatchPlan::RunAll()
{
    TBatchRunScope batch(Convertor);
    // A stop does not leave the loop: with five runs and a stop during the second, runs three to
    // five go to NotRun.
    for (const TBatchRun& run : Accepted) {
        if (RunsStopped())
            NotRun(run);
        else
            ConvertOne(run);
    }
    // Asked again, since a stop during the last run must also skip the closing steps.
    if (!RunsStopped()) {
        EndBatch(Convertor);
        Finished();
    }
}

void TBatchPlan::ConvertOne(const TBatchRun& run)
{
    if (!Select(Convertor, run))
        return;
    // Set after Select, so that the name settled in Check is the one in force for the conversion.
    SetOutput(Convertor, run);
    if (run.Direction == cmDecoding)
        Convertor.Decode();
    else
        Convertor.Encode();
}

bool TBatchPlan::CheckFailed(const TBatchRun&, const Exception&)
{
    // False makes Check rethrow the exception; true would record the file as rkFailed and go on.
    return false;
}

bool TBatchPlan::Confirm(const TBatchRun&)
{
    return true;
}

void TBatchPlan::OnAccepted(const TBatchRun&) {}

void TBatchPlan::OnRefused(const TBatchRefusal&) {}

bool TBatchPlan::RunsStopped() const
{
    // RunAll asks this between runs, so clearing BatchActive keeps further runs from starting.
    return !Convertor.BatchActive;
}

void TBatchPlan::NotRun(const TBatchRun&) {}

void TBatchPlan::Finished() {}

} // namespace nax
