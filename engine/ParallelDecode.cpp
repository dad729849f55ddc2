// The decode loop on several threads, with the result of the loop on one.
//
// A reader thread takes the frames' bytes from the track in order and
// gathers them into chunks of a few hundred frames. Workers, each with a
// frame, decoder, filter and sub-band block of its own, turn whole chunks
// into WAVE sample bytes. The run's own thread writes the chunks in order,
// frame by frame, raises OnFrameFinished, counts Processed and lets
// messages be processed after each frame, as the loop on one thread does.
//
// Why a chunk comes out as in the run on one thread: the synthesis history
// holds the last 16 slots, a slot's matrixing depends only on that slot's
// sub-band samples, and the PCM conversion has no state. A worker starts
// two frames (24 slots) before its chunk with the history cleared and the
// ring where the run has it there; by the chunk's first frame every entry
// of the history is the one the run has. The frame reader keeps nothing
// from frame to frame but the header bytes, which each frame carries along.
//
// The frame that ends the run (the end of the track, a frame that is not
// valid, a body cut short) is read again on the run's own thread with the
// converter's own frame, so its message, its exception or its beep come
// exactly where the run on one thread has them. A stop between two frames
// leaves the helpers' work beyond that frame unwritten. At most a fixed
// number of chunks is in flight.
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>

#include "engine/ChunkPipeline.h"
#include "engine/RunUserInterface.h"
#include "engine/Zelkcon.h"
#include "track/MpegStream.h"
#include "wave/RiffStream.h"

namespace nax {

namespace {

constexpr int32_t ChunkFrames = 256;
// Frames a worker decodes before its chunk to fill the synthesis history.
constexpr int32_t LeadFrames = 2;
constexpr int32_t MaxBodyBytes = 572;

// One frame as the track delivered it to the frame reader.
struct TRawFrame {
    uint8_t Before[4] = {}; // the header bytes before the read
    int32_t HeaderGot = 0;  // what the header read delivered
    uint8_t Header[4] = {};
    int32_t BodyGot = 0; // what the body read delivered; -1: no body read
    uint8_t Body[MaxBodyBytes] = {};
    bool Concealed = false; // salvage: the silent frame stands in for it
};

// Delivers one recorded frame's reads again, read by read.
class TReplayStream : public TStream {
public:
    explicit TReplayStream(const TRawFrame& frame) : Frame(frame) {}
    int32_t Read(void* buffer, int32_t count) override
    {
        const int call = Calls++;
        if (call == 0) {
            const int32_t n = std::min(count, Frame.HeaderGot);
            if (n > 0)
                std::memcpy(buffer, Frame.Header, static_cast<size_t>(n));
            return std::max(n, 0);
        }
        if (call == 1 && Frame.BodyGot > 0) {
            const int32_t n = std::min(count, Frame.BodyGot);
            std::memcpy(buffer, Frame.Body, static_cast<size_t>(n));
            return n;
        }
        return 0;
    }
    int32_t Write(const void*, int32_t) override { return 0; }

private:
    const TRawFrame& Frame;
    int Calls = 0;
};

// A frame read into a TRawFrame: the reads and tests of TMPEGFrame::ReadFrom
// on the header, without the body's parsing, which the workers do. Answers
// whether the frame is one that ReadFrom reads whole and leaves valid.
bool ReadRawFrame(TStream& track, TZelkHeader& header, TRawFrame& raw)
{
    std::memcpy(raw.Before, header.Bytes, 4);
    raw.HeaderGot = track.Read(raw.Header, 4);
    if (raw.HeaderGot <= 0)
        std::memset(header.Bytes, 0, 4);
    else
        std::memcpy(header.Bytes, raw.Header, static_cast<size_t>(std::min(raw.HeaderGot, 4)));
    raw.BodyGot = -1;
    if (header.Mode() != 0 || !header.IsValid())
        return false;
    const int32_t n = header.FrameSize() - 4;
    if (n <= 0 || n > MaxBodyBytes)
        return false;
    raw.BodyGot = track.Read(raw.Body, n);
    return raw.BodyGot == n;
}

// A salvage run's frame index (from 0): the frame at the track's frame
// size, or the silent frame in its place (engine/Salvage.h). After the
// track's last frame, the end of the track.
bool ReadSalvagedFrame(TMPEGStream& track, TSalvageReader& reader, int64_t index, int64_t frames,
                       TZelkHeader& header, TRawFrame& raw)
{
    std::memcpy(raw.Before, header.Bytes, 4);
    raw.BodyGot = -1;
    if (index >= frames) {
        raw.HeaderGot = 0;
        std::memset(header.Bytes, 0, 4);
        return false;
    }
    uint8_t bytes[4 + MaxBodyBytes];
    raw.Concealed = reader.Read(track, index, bytes);
    raw.HeaderGot = 4;
    std::memcpy(raw.Header, bytes, 4);
    raw.BodyGot = reader.FrameSize - 4;
    std::memcpy(raw.Body, bytes + 4, static_cast<size_t>(raw.BodyGot));
    header.SetBytes(bytes);
    return true;
}

struct TDecodeChunk {
    int64_t First = 0; // the run's index (from 0) of the chunk's first frame to write
    int32_t Lead = 0;  // frames before it, decoded for the history only
    int32_t Count = 0; // frames to write
    // Lead + Count frames, and then the frame that ends the run when End.
    std::vector<TRawFrame> Raw;
    bool End = false;
    std::exception_ptr ReadError; // raised in place of reading the end frame

    std::vector<uint8_t> Pcm; // Count frames of WAVE sample bytes
    int32_t Decoded = 0;      // frames the worker turned out
    std::exception_ptr Error; // raised by the worker at frame Decoded

    // As a new chunk, with the memory of Raw and Pcm kept.
    void Clear()
    {
        First = 0;
        Lead = 0;
        Count = 0;
        Raw.clear();
        End = false;
        ReadError = nullptr;
        Decoded = 0;
        Error = nullptr;
    }
};

// The decoding objects of one worker, built like the converter's.
struct TDecodeWorker {
    TDecodeWorker(const TZelkFilter& model, TUserInterface& ui)
        : Frame(Tables, ui), Filter(model, Block), Decoder(&Frame, &Filter, Tables, Block)
    {
    }
    CodingTables Tables;
    TSubbandBlock Block;
    TMPEGFrame Frame;
    TZelkFilter Filter;
    TZelkFrameDecoder Decoder;
};

// What the reader thread and the workers of one decode run share: the
// reading of chunks in order and the decoding of a chunk.
class TParallelDecode {
public:
    TParallelDecode(const TZelkFilter& filter, const uint8_t header[4], TMPEGStream& track,
                    TRunUserInterface& trackUI, int32_t workers, int32_t channels, int32_t bits, bool salvage)
        : Track(track), TrackUI(trackUI), Channels(channels), Bits(bits),
          FrameBytes((channels == 2 ? 768 : 384) * (bits == 16 ? 2 : 1)), Expected(track.FrameCount()),
          Pipeline(
              workers, 2 * workers + 2, [this](TDecodeChunk& c) { return ReadChunk(c); },
              [this](int32_t worker, TDecodeChunk& c) { DecodeChunk(*Workers[static_cast<size_t>(worker)], c); })
    {
        Header.FixedSize = true;
        Header.SetBytes(header);
        if (salvage)
            Salvage = std::make_unique<TSalvageReader>(track.GetFrameSize());
        for (int32_t i = 0; i < workers; ++i)
            Workers.push_back(std::make_unique<TDecodeWorker>(filter, trackUI));
    }

    void Start() { Pipeline.Start(); }
    void Stop() { Pipeline.Stop(); }
    // The next chunk in order, once its worker is done with it. The last
    // chunk read always ends the run, so there is one while the run goes on.
    std::shared_ptr<TDecodeChunk> NextDone()
    {
        std::shared_ptr<TDecodeChunk> chunk = Pipeline.NextDone();
        if (!chunk)
            throw std::logic_error("a decode ran out of chunks");
        return chunk;
    }
    void Written() { Pipeline.Written(); }

    int32_t FrameBytesOf() const { return FrameBytes; }

private:
    // On the reader thread: the next chunk's frames, the lead frames first.
    // Answers false for the chunk that ends the run.
    bool ReadChunk(TDecodeChunk& chunk)
    {
        chunk.First = Next;
        chunk.Lead = static_cast<int32_t>(Lead.size());
        chunk.Raw.reserve(Lead.size() + ChunkFrames + 1);
        chunk.Raw = Lead;
        try {
            while (chunk.Count < ChunkFrames) {
                TrackUI.SetFrame(Next);
                chunk.Raw.emplace_back();
                if (Salvage ? !ReadSalvagedFrame(Track, *Salvage, Next, Expected, Header, chunk.Raw.back())
                            : !ReadRawFrame(Track, Header, chunk.Raw.back())) {
                    chunk.End = true;
                    break;
                }
                ++chunk.Count;
                ++Next;
            }
        } catch (...) {
            chunk.End = true;
            chunk.ReadError = std::current_exception();
        }
        const size_t normal = chunk.Raw.size() - (chunk.End ? 1 : 0);
        Lead.assign(chunk.Raw.begin() + static_cast<std::ptrdiff_t>(normal - std::min<size_t>(normal, LeadFrames)),
                    chunk.Raw.begin() + static_cast<std::ptrdiff_t>(normal));
        return !chunk.End;
    }

    void DecodeChunk(TDecodeWorker& w, TDecodeChunk& c)
    {
        c.Decoded = 0;
        try {
            c.Pcm.resize(static_cast<size_t>(c.Count) * static_cast<size_t>(FrameBytes));
            w.Filter.ResetHistoryAt(12 * (c.First - c.Lead));
            for (int32_t j = 0; j < c.Lead + c.Count; ++j) {
                const TRawFrame& raw = c.Raw[static_cast<size_t>(j)];
                w.Frame.SetHeaderBytes(raw.Before);
                TReplayStream replay(raw);
                w.Frame.ReadFrom(replay);
                if (!w.Frame.IsValid() || !w.Decoder.IsValid())
                    return; // the run ends at this frame; the run's thread shows why
                w.Decoder.Decode();
                w.Filter.ProcessFrame();
                if (j < c.Lead)
                    continue;
                const int32_t n = w.Filter.FillWaveBuffer(Channels, Bits);
                const uint8_t* bytes = w.Filter.StagingBuffer(Bits);
                if (n != FrameBytes)
                    throw std::logic_error("unexpected WAVE frame size");
                std::memcpy(c.Pcm.data() + static_cast<size_t>(j - c.Lead) * static_cast<size_t>(FrameBytes), bytes,
                            static_cast<size_t>(n));
                ++c.Decoded;
            }
        } catch (...) {
            c.Error = std::current_exception();
        }
    }

    TMPEGStream& Track;
    TRunUserInterface& TrackUI;
    const int32_t Channels;
    const int32_t Bits;
    const int32_t FrameBytes;
    // A salvage run: the track's frames, and its frame reader (none in
    // other runs).
    const int64_t Expected;
    std::unique_ptr<TSalvageReader> Salvage;
    std::vector<std::unique_ptr<TDecodeWorker>> Workers;
    // The reader's state: the header bytes as the frame reader keeps them,
    // the next frame's index and the frames that lead the next chunk.
    TZelkHeader Header;
    int64_t Next = 0;
    std::vector<TRawFrame> Lead;
    // Last, so that its threads end before the rest goes.
    TChunkPipeline<TDecodeChunk> Pipeline;
};

} // namespace

void TZelkConvertor::ParallelDecodeLoop(TMPEGStream& track, TPCMSink& wave, TRunUserInterface& trackUI)
{
    const int32_t expected = track.FrameCount();
    const int32_t bits = wave.BitsPerSample();
    TParallelDecode run(Filter, Frame.GetHeader().Bytes, track, trackUI, Workers, wave.Channels(), bits, Salvage);
    const int32_t frameBytes = run.FrameBytesOf();

    BeginRun(stDecoding);
    UI.ProcessMessages();
    if (StateValue != stDecoding)
        return;

    trackUI.Hold();
    struct TRelease {
        TParallelDecode& Run;
        TRunUserInterface& UI;
        ~TRelease()
        {
            Run.Stop();
            UI.Release();
        }
    } release{run, trackUI};
    run.Start();

    // The header bytes the converter's frame holds after the last frame
    // read here, as the loop on one thread leaves them.
    uint8_t lastHeader[4];
    std::memcpy(lastHeader, Frame.GetHeader().Bytes, 4);

    while (StateValue == stDecoding) {
        std::shared_ptr<TDecodeChunk> chunk = run.NextDone();
        int32_t i = 0;
        for (; i < chunk->Count && StateValue == stDecoding; ++i) {
            trackUI.ShowHeldUpTo(chunk->First + i);
            if (i >= chunk->Decoded)
                break;
            const TRawFrame& raw = chunk->Raw[static_cast<size_t>(chunk->Lead + i)];
            std::memcpy(lastHeader, raw.Before, 4);
            std::memcpy(lastHeader, raw.Header, static_cast<size_t>(std::clamp(raw.HeaderGot, 0, 4)));
            wave.Write(chunk->Pcm.data() + static_cast<size_t>(i) * static_cast<size_t>(frameBytes), frameBytes);
            if (raw.Concealed)
                LastRunConcealed.Add(ProcessedValue);
            Raise(OnFrameFinished);
            ++ProcessedValue;
            UI.ProcessMessages();
        }
        if (StateValue != stDecoding)
            break;
        if (i == chunk->Count && !chunk->End) {
            run.Written();
            continue;
        }
        // The frame that ends the run: the end of the track, a frame that
        // cannot be used, or a failure while it was read or decoded.
        trackUI.ShowHeldUpTo(chunk->First + i);
        if (i < chunk->Count && chunk->Error)
            std::rethrow_exception(chunk->Error);
        if (i == chunk->Count && chunk->ReadError)
            std::rethrow_exception(chunk->ReadError);
        const TRawFrame& raw = chunk->Raw[static_cast<size_t>(chunk->Lead + i)];
        std::memcpy(lastHeader, raw.Before, 4);
        Frame.SetHeaderBytes(raw.Before);
        TReplayStream replay(raw);
        Frame.ReadFrom(replay);
        std::memcpy(lastHeader, Frame.GetHeader().Bytes, 4);
        if (Frame.IsValid() && Filter.CoefficientsLoaded() && Decoder.IsValid())
            throw std::logic_error("a frame the decoding threads refused reads as valid");
        if (ProcessedValue <= expected) {
            LastRunBrokenAt = ProcessedValue;
            LastRunFramesExpected = expected;
        }
        SetState(stStop);
        UI.MessageBeep();
    }
    Frame.SetHeaderBytes(lastHeader);
}

} // namespace nax
