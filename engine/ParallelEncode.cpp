// The encode loop as a pipeline on several threads, with the result of
// the loop on one.
//
// Its stages keep the run's order: a reader thread takes each frame's
// samples from the WAVE file; workers, each with a filter, encoder and
// sub-band block of its own, run the analysis filter bank over whole chunks
// of frames (and, when the run starts in the fixed allocation, quantise
// them too, for that needs nothing from earlier frames); the run's own
// thread then allocates (the adaptive allocator's hold counters run on from
// frame to frame), quantises what is not quantised yet, writes the frames
// in order, raises OnFrameFinished and lets messages be processed before
// each frame, as the loop on one thread does. The encoder mode is read for
// each frame there, so a change during the run takes effect from the next
// frame exactly as on one thread.
//
// Why a chunk's analysis comes out as in the run on one thread: the
// analysis history holds the last 512 samples and the up-sampler the last
// 19; a worker starts two frames (768 samples) before its chunk with both
// cleared and the ring where the run has it there, so by the chunk's first
// frame every value of the state is the one the run has. The peak levels
// start again at every frame.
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

struct TEncodeChunk {
    int64_t First = 0; // the run's index (from 0) of the chunk's first frame to write
    int32_t Lead = 0;  // frames before it, analysed for the history only
    int32_t Count = 0; // frames to write
    // Lead + Count frames of WAVE bytes as read, and what each read delivered.
    std::vector<uint8_t> Wave;
    std::vector<int32_t> Delivered;
    std::exception_ptr ReadError; // raised by the read of the frame after the last

    // The worker's results, per frame to write.
    std::vector<TSubbandBlock> Blocks;
    std::vector<int32_t> PeakLeft;
    std::vector<int32_t> PeakRight;
    std::vector<CodingTables> Fixed; // quantised in the fixed allocation
    std::vector<uint16_t> FixedLevel;
    int32_t Analysed = 0;
    std::exception_ptr Error; // raised at frame Analysed
};

struct TEncodeWorker {
    TEncodeWorker(const TZelkFilter& model, TUserInterface& ui)
        : Frame(Tables, ui), Filter(model, Block), Encoder(&Frame, &Filter, Tables, Block)
    {
        Encoder.AllocationMode = emFixed;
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
    const bool fixedAhead = Encoder.AllocationMode == emFixed;

    std::vector<std::unique_ptr<TEncodeWorker>> workers;
    for (int32_t i = 0; i < Workers; ++i)
        workers.push_back(std::make_unique<TEncodeWorker>(Filter, UI));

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
        const size_t keep = std::min<size_t>(frames, EncodeLeadFrames);
        leadDelivered.assign(c.Delivered.end() - static_cast<std::ptrdiff_t>(keep), c.Delivered.end());
        leadWave.assign(c.Wave.end() - static_cast<std::ptrdiff_t>(keep * static_cast<size_t>(frameBytes)),
                        c.Wave.end());
        return next < total;
    };
    auto work = [&](int32_t index, TEncodeChunk& c) {
        TEncodeWorker& w = *workers[static_cast<size_t>(index)];
        const auto count = static_cast<size_t>(c.Count);
        c.Blocks.resize(count);
        c.PeakLeft.resize(count);
        c.PeakRight.resize(count);
        if (fixedAhead) {
            c.Fixed.resize(count);
            c.FixedLevel.resize(count);
        }
        try {
            w.Filter.ResetHistoryAt(12 * (c.First - c.Lead));
            uint8_t* staging = bits == 16 ? reinterpret_cast<uint8_t*>(w.Filter.WaveBuffer16) : w.Filter.WaveBuffer8;
            for (int32_t j = 0; j < c.Lead + c.Count; ++j) {
                std::memcpy(staging, c.Wave.data() + static_cast<size_t>(j) * static_cast<size_t>(frameBytes),
                            static_cast<size_t>(frameBytes));
                w.Filter.TakeWaveBuffer(rate, channels, bits, c.Delivered[static_cast<size_t>(j)]);
                w.Filter.ProcessFrame();
                if (j < c.Lead)
                    continue;
                const auto k = static_cast<size_t>(j - c.Lead);
                c.Blocks[k] = w.Block;
                c.PeakLeft[k] = w.Filter.PeakLeft;
                c.PeakRight[k] = w.Filter.PeakRight;
                if (fixedAhead) {
                    w.Encoder.Encode();
                    c.Fixed[k] = w.Tables;
                    c.FixedLevel[k] = w.Frame.GetLevel();
                }
                ++c.Analysed;
            }
        } catch (...) {
            c.Error = std::current_exception();
        }
    };

    Filter.ResetHistory();
    SetState(stEncoding);
    ProcessedValue = 1;
    Raise(OnStartFirstFrame);

    TChunkPipeline<TEncodeChunk> pipeline(Workers, 2 * Workers + 2, read, work);
    pipeline.Start();
    std::shared_ptr<TEncodeChunk> chunk;
    int32_t i = 0; // the next frame of the chunk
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
        if (fixedAhead && Encoder.AllocationMode == emFixed) {
            Tables = chunk->Fixed[k];
            Frame.SetLevel(chunk->FixedLevel[k]);
        } else {
            Block = chunk->Blocks[k];
            Filter.PeakLeft = chunk->PeakLeft[k];
            Filter.PeakRight = chunk->PeakRight[k];
            Encoder.Encode();
        }
        ++i;
        Frame.WriteTo(track);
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
