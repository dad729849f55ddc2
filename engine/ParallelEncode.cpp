// The encode loop as a pipeline on several threads, with the result of
// the loop on one.
//
// Its stages keep the run's order: a reader thread takes each frame's
// samples from the WAVE file; workers, each with a filter, encoder, frame
// and sub-band block of its own, take whole chunks of frames through the
// analysis filter bank, the allocation in the encoder mode the run starts
// with, the quantisation and the packing of the frame's bytes; the run's
// own thread then writes the packed frames in order, raises
// OnFrameFinished and lets messages be processed before each frame, as the
// loop on one thread does. The encoder mode is read for each frame there:
// a frame whose mode is not the one the workers coded in (the mode changed
// during the run), or whose allocator counters differ from the ones the
// worker had, is coded again on the run's thread, exactly as on one thread:
// the converter's own filter analyses its samples again (with two frames
// before it, or going on from the frame before when that was coded there
// too).
//
// Why a chunk's analysis comes out as in the run on one thread: the
// analysis history holds the last 512 samples and the up-sampler the last
// 19; a worker starts two frames (768 samples) before its chunk with both
// cleared and the ring where the run has it there, so by the chunk's first
// frame every value of the state is the one the run has. The peak levels
// start again at every frame.
//
// Why the adaptive allocation's counters come out the same: they are the
// only state the allocation carries from frame to frame, and they forget
// where they started within ten frames. The audible hold becomes 5 in a
// frame where either channel is audible and otherwise counts down to 0, so
// five frames fix it; from then on the silence hold is set to 5 by an
// audible frame, or by a quiet frame with the audible hold at 0, and
// otherwise counts down to 0 (it stays only while the audible hold is
// between 1 and 4, which only an audible frame starts). A worker therefore
// runs the counters over ten more frames before its chunk, from the
// counters the run started with; a chunk that begins within the first
// frames of the run goes back to the run's first frame instead. The run's
// thread checks the counters of every frame it takes, so a frame whose
// counters should differ after all is coded again there.
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>

#include "engine/ChunkPipeline.h"
#include "engine/Zelkcon.h"
#include "track/MpegStream.h"
#include "wave/RiffStream.h"

namespace nax {

namespace {

constexpr int32_t EncodeChunkFrames = 128;
// Frames a worker analyses before its chunk to fill the filter's history.
constexpr int32_t EncodeLeadFrames = 2;
// Frames a worker runs the allocator's counters over before its chunk.
constexpr int32_t HoldLeadFrames = 10;

struct TEncodeChunk {
    int64_t First = 0; // the run's index (from 0) of the chunk's first frame to write
    int32_t Lead = 0;  // frames before it, analysed for the history only
    int32_t Count = 0; // frames to write
    // Lead + Count frames of WAVE bytes as read, and what each read delivered.
    std::vector<uint8_t> Wave;
    std::vector<int32_t> Delivered;
    std::exception_ptr ReadError; // raised by the read of the frame after the last

    // The worker's results, per frame to write: the frame coded and packed
    // in the mode the run started with.
    std::vector<CodingTables> Coded;
    std::vector<uint8_t> Packed; // WrittenBodyLength bytes a frame
    std::vector<uint16_t> Level;
    std::vector<TAllocatorHolds> HoldsBefore; // adaptive: the counters it was coded with
    std::vector<TAllocatorHolds> HoldsAfter;  // and after it
    int32_t Analysed = 0;
    std::exception_ptr Error; // raised at frame Analysed

    // As a new chunk, with the memory of the buffers kept.
    void Clear()
    {
        First = 0;
        Lead = 0;
        Count = 0;
        Wave.clear();
        Delivered.clear();
        ReadError = nullptr;
        Analysed = 0;
        Error = nullptr;
    }
};

// Runs the analysis filter bank over frame j (from 0, lead frames first)
// of the chunk's WAVE bytes.
void AnalyseFrame(TZelkFilter& filter, const TEncodeChunk& c, int32_t j, int32_t rate, int32_t channels, int32_t bits)
{
    const auto frameBytes = static_cast<size_t>(WaveFrameBytes(rate, channels, bits));
    uint8_t* staging = filter.StagingBuffer(bits);
    std::memcpy(staging, c.Wave.data() + static_cast<size_t>(j) * frameBytes, frameBytes);
    filter.TakeWaveBuffer(rate, channels, bits, c.Delivered[static_cast<size_t>(j)]);
    filter.ProcessFrame();
}

struct TEncodeWorker {
    TEncodeWorker(const TZelkFilter& model, TUserInterface& ui, TEncoderMode mode)
        : Frame(Tables, ui), Filter(model, Block), Encoder(&Frame, &Filter, Tables, Block)
    {
        Encoder.AllocationMode = mode;
    }
    CodingTables Tables;
    TSubbandBlock Block;
    TMPEGFrame Frame;
    TZelkFilter Filter;
    TZelkFrameEncoder Encoder;
};

} // namespace

bool TZelkConvertor::CanEncodeInParallel(const TPCMSource& wave) const
{
    const int32_t rate = wave.SampleRate();
    const int32_t channels = wave.Channels();
    const int32_t bits = wave.BitsPerSample();
    // Anything the frame's read or conversion would refuse goes the way of
    // the loop on one thread, which refuses it there.
    return Workers > 1 && Filter.CoefficientsLoaded() && wave.IsOpen() && (channels == 1 || channels == 2) &&
           (bits == 8 || bits == 16) && (rate == 44100 || rate == 22050 || rate == 11025);
}

void TZelkConvertor::ParallelEncodeLoop(TPCMSource& wave, TMPEGStream& track)
{
    const int32_t rate = wave.SampleRate();
    const int32_t channels = wave.Channels();
    const int32_t bits = wave.BitsPerSample();
    const int32_t frameBytes = WaveFrameBytes(rate, channels, bits);
    // The run writes FrameMax frames, and one when FrameMax is 0.
    const int64_t total = std::max<int64_t>(FrameMaxValue, 1);
    // The mode the workers code in, and the counters the run starts with.
    const TEncoderMode aheadMode = Encoder.AllocationMode;
    const bool adaptive = aheadMode == emAdaptive;
    const TAllocatorHolds startHolds = Encoder.Allocator.Holds();
    const int32_t leadFrames = EncodeLeadFrames + (adaptive ? HoldLeadFrames : 0);

    std::vector<std::unique_ptr<TEncodeWorker>> workers;
    for (int32_t i = 0; i < Workers; ++i)
        workers.push_back(std::make_unique<TEncodeWorker>(Filter, UI, aheadMode));

    // The reader's state: the next frame, and the bytes of the last frames
    // read, which lead the next chunk.
    int64_t next = 0;
    std::vector<uint8_t> leadWave;
    std::vector<int32_t> leadDelivered;
    auto read = [&](TEncodeChunk& c) {
        c.First = next;
        c.Lead = static_cast<int32_t>(leadDelivered.size());
        c.Wave = leadWave;
        c.Delivered = leadDelivered;
        try {
            while (c.Count < EncodeChunkFrames && next < total) {
                c.Wave.resize(c.Wave.size() + static_cast<size_t>(frameBytes));
                c.Delivered.push_back(wave.Read(c.Wave.data() + c.Wave.size() - static_cast<size_t>(frameBytes),
                                                frameBytes));
                ++c.Count;
                ++next;
            }
        } catch (...) {
            c.Wave.resize(c.Wave.size() - static_cast<size_t>(frameBytes));
            c.ReadError = std::current_exception();
            return false;
        }
        const size_t frames = c.Delivered.size();
        const size_t keep = std::min<size_t>(frames, static_cast<size_t>(leadFrames));
        leadDelivered.assign(c.Delivered.end() - static_cast<std::ptrdiff_t>(keep), c.Delivered.end());
        leadWave.assign(c.Wave.end() - static_cast<std::ptrdiff_t>(keep * static_cast<size_t>(frameBytes)),
                        c.Wave.end());
        return next < total;
    };
    auto work = [&](int32_t index, TEncodeChunk& c) {
        TEncodeWorker& w = *workers[static_cast<size_t>(index)];
        try {
            const auto count = static_cast<size_t>(c.Count);
            c.Coded.resize(count);
            c.Packed.resize(count * static_cast<size_t>(WrittenBodyLength));
            c.Level.resize(count);
            if (adaptive) {
                c.HoldsBefore.resize(count);
                c.HoldsAfter.resize(count);
            }
            const int64_t from = c.First - c.Lead;
            w.Filter.ResetHistoryAt(12 * from);
            w.Encoder.Allocator.SetHolds(startHolds);
            // From the run's first frame every block is exact; elsewhere
            // from the end of the filter's lead.
            const int32_t exact = from == 0 ? 0 : EncodeLeadFrames;
            for (int32_t j = 0; j < c.Lead + c.Count; ++j) {
                AnalyseFrame(w.Filter, c, j, rate, channels, bits);
                if (j < c.Lead) {
                    if (adaptive && j >= exact) {
                        TAllocatorMeasure m;
                        w.Encoder.Allocator.Measure(m);
                        w.Encoder.Allocator.UpdateHolds(m);
                    }
                    continue;
                }
                const auto k = static_cast<size_t>(j - c.Lead);
                if (adaptive)
                    c.HoldsBefore[k] = w.Encoder.Allocator.Holds();
                w.Encoder.Encode();
                if (adaptive)
                    c.HoldsAfter[k] = w.Encoder.Allocator.Holds();
                w.Frame.Pack();
                c.Coded[k] = w.Tables;
                std::memcpy(c.Packed.data() + k * static_cast<size_t>(WrittenBodyLength), w.Frame.GetBody(),
                            static_cast<size_t>(WrittenBodyLength));
                c.Level[k] = w.Frame.GetLevel();
                ++c.Analysed;
            }
        } catch (...) {
            c.Error = std::current_exception();
        }
    };

    BeginRun(stEncoding);

    TChunkPipeline<TEncodeChunk> pipeline(Workers, 2 * Workers + 2, read, work);
    pipeline.Start();
    std::shared_ptr<TEncodeChunk> chunk;
    int32_t i = 0; // the next frame of the chunk
    // The frame the converter's own filter has its history ready for, when
    // it analysed the one before it for a frame coded here.
    int64_t analysedNext = -1;
    for (;;) {
        UI.ProcessMessages();
        if (StateValue != stEncoding)
            break;
        while (!chunk || i == chunk->Count) {
            if (chunk) {
                // The read of this frame failed.
                if (chunk->ReadError)
                    std::rethrow_exception(chunk->ReadError);
                pipeline.Written();
            }
            chunk = pipeline.NextDone();
            i = 0;
            if (!chunk)
                throw std::logic_error("an encode ran out of frames");
        }
        if (i >= chunk->Analysed)
            std::rethrow_exception(chunk->Error);
        const auto k = static_cast<size_t>(i);
        // The frame as a worker coded it, when this frame is coded in the
        // same mode, with the same counters and by a frame that the encoder
        // takes (a written frame's header).
        const bool asCoded = Encoder.AllocationMode == aheadMode && Frame.GetHeader().SamplingFrequency() == 0 &&
                             (!adaptive || Encoder.Allocator.Holds() == chunk->HoldsBefore[k]);
        if (asCoded) {
            Tables = chunk->Coded[k];
            if (adaptive)
                Encoder.Allocator.SetHolds(chunk->HoldsAfter[k]);
            Frame.SetPacked(chunk->Packed.data() + k * static_cast<size_t>(WrittenBodyLength), chunk->Level[k]);
            Frame.WritePacked(track);
        } else {
            // The converter's own filter analyses the frame again: going on
            // from the frame before when it analysed that one, else from two
            // frames before with the history cleared and the ring set as the
            // workers do (from the run's first frame when it is that close).
            const int64_t frame = chunk->First + i;
            const int64_t base = chunk->First - chunk->Lead; // the chunk's frame 0
            if (analysedNext != frame) {
                const int64_t from = std::max(base, frame - EncodeLeadFrames);
                Filter.ResetHistoryAt(12 * from);
                for (int64_t f = from; f < frame; ++f)
                    AnalyseFrame(Filter, *chunk, static_cast<int32_t>(f - base), rate, channels, bits);
            }
            AnalyseFrame(Filter, *chunk, static_cast<int32_t>(frame - base), rate, channels, bits);
            analysedNext = frame + 1;
            Encoder.Encode();
            Frame.WriteTo(track);
        }
        ++i;
        Raise(OnFrameFinished);
        ++ProcessedValue;
        if (ProcessedValue > FrameMaxValue) {
            SetState(stStop);
            UI.MessageBeep();
        }
    }
    pipeline.Stop();
    SetState(stStop);
}

} // namespace nax
