// A batch: several files converted one after another, each in the direction
// its extension gives. It has two phases.
//
// The check phase (Check) goes through the selection in order and treats
// every file as if it were to be converted alone: its kind, the input
// (validated when its name is set), the output name, the overwrite question
// (which may let the user choose another name) and the disk space. Every
// question of the whole batch is asked here; BatchActive is false. A file
// that does not pass becomes a refusal; one that passes becomes a run.
//
// The run phase (RunAll) converts the runs in the order of the selection,
// with BatchActive true, so the run preparation asks nothing more. A stop
// (EndBatch, or the front end's RunsStopped) ends it after the current
// conversion; the runs not started are handed to NotRun.
//
// A front end derives from the plan and supplies how a file is set up on a
// converter (Select) and how one run is carried out and reported
// (ConvertOne); the other hooks have defaults that do nothing.
//
// Extension points:
// - Refusing outputs. ProposedOutputChecks run on each file once the
//   converter holds its names and before the overwrite question (nothing
//   has been asked about the file yet); AcceptedOutputChecks run on the
//   name the question left. Each sees the runs accepted so far (Runs()), so
//   a check can refuse an output that an earlier run already writes, or
//   one that is the input of a file of the selection (Files()). A check
//   returns the reason, which becomes the refusal's Reason.
// - Several workers. Once Check has returned, Runs() is fixed and every
//   question has been answered; each TBatchRun holds all its run needs
//   (input, accepted output, direction, wave format, frame count), so it
//   can be carried out on a converter of its own: SetUpRun(worker, run),
//   then the worker's Decode or Encode. Results are to be
//   reported in the order of Runs() (TBatchRun::Index is the place in the
//   selection), whatever order the workers finish in. RunAll is the one-
//   converter schedule; a parallel schedule replaces it, keeping the same
//   hooks and the same stop rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/FileKind.h"
#include "engine/Zelkcon.h"
#include "platform/Exceptions.h"

namespace nax {

// A file that passed the check phase: everything its run needs.
struct TBatchRun {
    size_t Index = 0; // the file's place in the selection, from 0
    std::string Input;
    TFileKind Kind = TFileKind::fkOther;
    TConvertorMode Direction = cmDecoding;
    std::string Output; // the output name the checks accepted
    // The converter's wave format and frame count when the file was
    // checked: the output format when decoding, the input's when encoding.
    int16_t Channels = 2;
    uint16_t SampleRate = 44100;
    int16_t BitsPerSample = 16;
    int32_t FrameMax = 0;
};

enum class TRefusalKind {
    rkWrongType,     // neither a track nor a WAVE file by its name; WrongTypeMessage was shown
    rkInputRefused,  // the converter refused the input and said so
    rkOutputRefused, // an output check refused it; see Reason
    rkNotConfirmed,  // the overwrite question was declined, or the run preparation refused it
    rkFailed,        // an exception; Reason holds its message
    rkStopped        // not checked: a stop came first
};

// A file that did not pass.
struct TBatchRefusal {
    size_t Index = 0;
    std::string Input;
    TRefusalKind Kind = TRefusalKind::rkNotConfirmed;
    std::string Reason; // for rkOutputRefused and rkFailed
};

class TBatchPlan {
public:
    TBatchPlan(TZelkConvertor& convertor, TUserInterface& ui);
    virtual ~TBatchPlan() = default;
    TBatchPlan(const TBatchPlan&) = delete;
    TBatchPlan& operator=(const TBatchPlan&) = delete;

    // The check phase over the selection, in its order. Starts a new plan.
    void Check(const std::vector<std::string>& files);
    // The run phase over Runs(), BatchActive true for its time. When no
    // stop came, BatchActive is cleared and Finished is called.
    void RunAll();

    const std::vector<std::string>& Files() const { return Selection; }
    const std::vector<TBatchRun>& Runs() const { return Accepted; }
    const std::vector<TBatchRefusal>& Refusals() const { return Refused; }

    // The converter's current output name: WaveName when decoding,
    // TrackName when encoding.
    static const std::string& OutputNameOf(const TZelkConvertor& convertor);
    // Gives the converter the accepted output name of the run.
    static void SetOutput(TZelkConvertor& convertor, const TBatchRun& run);
    // Makes another converter (a worker's) ready to carry out the run as
    // the plan's own would: the plan converter's encoder mode, then the
    // front end's Select and the accepted output name. False when the input
    // was refused this time.
    bool SetUpRun(TZelkConvertor& worker, const TBatchRun& run);

    // An output check: the reason for refusing the file, or nothing.
    using TOutputCheck = std::function<std::optional<std::string>(const TBatchPlan&, const TBatchRun&)>;
    std::vector<TOutputCheck> ProposedOutputChecks;
    std::vector<TOutputCheck> AcceptedOutputChecks;

protected:
    // Sets the file up on the converter as choosing it alone does: the
    // direction, the wave format, the input name (validated) and the output
    // name. False when the input was refused. Called for tracks and WAVE
    // files only, in the check phase and again before the file's run.
    virtual bool Select(TZelkConvertor& convertor, const TBatchRun& run) = 0;
    // Carries out one run: by default Select, SetOutput, then Decode or
    // Encode on the plan's converter.
    virtual void ConvertOne(const TBatchRun& run);

    // The kind of a file of the selection, which gives its direction: by
    // default FileKindOf.
    virtual TFileKind KindOf(const std::string& fileName) const { return FileKindOf(fileName); }
    // Check phase. Asked before each file: true ends the checks (the files
    // left become rkStopped refusals).
    virtual bool ChecksStopped() { return false; }
    // An exception met while a file was checked: true makes the file an
    // rkFailed refusal and the checks go on; false (the default) lets the
    // exception leave Check at once.
    virtual bool CheckFailed(const TBatchRun& run, const Exception& failure);
    // The front end's last word on a file that passed: false refuses it
    // (rkNotConfirmed).
    virtual bool Confirm(const TBatchRun& run);
    virtual void OnAccepted(const TBatchRun& run);
    virtual void OnRefused(const TBatchRefusal& refusal);

    // Run phase. Asked before each run: true when the batch was stopped.
    // By default: BatchActive is no longer true.
    virtual bool RunsStopped() const;
    // A run the stop left out.
    virtual void NotRun(const TBatchRun& run);
    // Every run was carried out and no stop came; BatchActive is false.
    virtual void Finished();

    TZelkConvertor& Convertor;
    TUserInterface& UI;

private:
    void Refuse(const TBatchRun& run, TRefusalKind kind, std::string reason = {});
    // One file of the check phase; true when it became a run.
    bool CheckOne(TBatchRun& run);
    std::optional<std::string> RunChecks(const std::vector<TOutputCheck>& checks, const TBatchRun& run) const;

    std::vector<std::string> Selection;
    std::vector<TBatchRun> Accepted;
    std::vector<TBatchRefusal> Refused;
};

} // namespace nax
