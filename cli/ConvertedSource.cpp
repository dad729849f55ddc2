#include "ConvertedSource.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <cmath>
#include <cstring>
#include <utility>

#include <sndfile.h>
#include <soxr.h>

#include "engine/FileKind.h"
#include "platform/Exceptions.h"
#include "platform/FileNames.h"
#include "platform/FileStream.h"
#include "wave/RiffStream.h"

namespace nax {

namespace {

constexpr size_t BlockFrames = 4096;
constexpr int32_t MaxChannels = 64;
constexpr int32_t MinRate = 1000;
constexpr int32_t MaxRate = 768000;
constexpr double Half = 0.70710678118654752440; // -3 dB

bool EncoderRate(int32_t rate)
{
    return rate == 44100 || rate == 22050 || rate == 11025;
}

// The channel roles of the common WAVE order of a channel count.
std::vector<int> DefaultRoles(int32_t channels)
{
    switch (channels) {
    case 3: return {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER};
    case 4: return {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
    case 5:
        return {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_REAR_LEFT,
                SF_CHANNEL_MAP_REAR_RIGHT};
    case 6:
        return {SF_CHANNEL_MAP_LEFT,      SF_CHANNEL_MAP_RIGHT,    SF_CHANNEL_MAP_CENTER,
                SF_CHANNEL_MAP_LFE,       SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
    case 7:
        return {SF_CHANNEL_MAP_LEFT,        SF_CHANNEL_MAP_RIGHT,     SF_CHANNEL_MAP_CENTER,    SF_CHANNEL_MAP_LFE,
                SF_CHANNEL_MAP_REAR_CENTER, SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT};
    default: {
        std::vector<int> roles = {SF_CHANNEL_MAP_LEFT,      SF_CHANNEL_MAP_RIGHT,      SF_CHANNEL_MAP_CENTER,
                                  SF_CHANNEL_MAP_LFE,       SF_CHANNEL_MAP_REAR_LEFT,  SF_CHANNEL_MAP_REAR_RIGHT,
                                  SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT};
        roles.resize(static_cast<size_t>(std::max(channels, 0)), SF_CHANNEL_MAP_INVALID);
        return roles;
    }
    }
}

// The ITU-R BS.775 down-mix weight (left, right) of a channel role: front
// channels to their side, the centre and the surrounds at -3 dB, the LFE
// left out. A role without a side goes to both at -6 dB.
std::pair<double, double> MixWeight(int role)
{
    switch (role) {
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER: return {1.0, 0.0};
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER: return {0.0, 1.0};
    case SF_CHANNEL_MAP_CENTER:
    case SF_CHANNEL_MAP_FRONT_CENTER:
    case SF_CHANNEL_MAP_MONO: return {Half, Half};
    case SF_CHANNEL_MAP_REAR_LEFT:
    case SF_CHANNEL_MAP_SIDE_LEFT:
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
    case SF_CHANNEL_MAP_TOP_REAR_LEFT: return {Half, 0.0};
    case SF_CHANNEL_MAP_REAR_RIGHT:
    case SF_CHANNEL_MAP_SIDE_RIGHT:
    case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
    case SF_CHANNEL_MAP_TOP_REAR_RIGHT: return {0.0, Half};
    case SF_CHANNEL_MAP_LFE: return {0.0, 0.0};
    default: return {0.5, 0.5};
    }
}

std::string ChannelText(int32_t channels)
{
    if (channels == 1)
        return "mono";
    if (channels == 2)
        return "stereo";
    return std::to_string(channels) + " ch";
}

std::string EncodingText(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return "8-bit";
    case SF_FORMAT_PCM_16: return "16-bit";
    case SF_FORMAT_PCM_24: return "24-bit";
    case SF_FORMAT_PCM_32: return "32-bit";
    case SF_FORMAT_FLOAT: return "32-bit float";
    case SF_FORMAT_DOUBLE: return "64-bit float";
    case SF_FORMAT_ULAW: return "u-law";
    case SF_FORMAT_ALAW: return "A-law";
    default: return "coded";
    }
}

std::string ContainerText(int format)
{
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name)
        return info.name;
    return "sound file";
}

// Opens the file; ERiffException with libsndfile's reason when it cannot.
SNDFILE* OpenSoundFile(const std::string& fileName, SF_INFO& info)
{
    info = SF_INFO{};
    SNDFILE* file = sf_open(fileName.c_str(), SFM_READ, &info);
    if (!file)
        throw ERiffException(ExtractFileName(fileName) + " is no sound file this program reads (" +
                             sf_strerror(nullptr) + ")");
    return file;
}

TSoundFileFacts FactsOf(const SF_INFO& info)
{
    TSoundFileFacts f;
    f.Container = ContainerText(info.format);
    f.Encoding = EncodingText(info.format);
    f.Channels = info.channels;
    f.SampleRate = info.samplerate;
    f.Frames = info.frames;
    return f;
}

// The refusals of a file libsndfile reads but this conversion does not take.
void CheckFacts(const std::string& fileName, const TSoundFileFacts& f)
{
    const std::string bare = ExtractFileName(fileName);
    if (f.Channels < 1 || f.Channels > MaxChannels)
        throw ERiffException(bare + ": " + std::to_string(f.Channels) + " channels cannot be converted");
    if (f.SampleRate < MinRate || f.SampleRate > MaxRate)
        throw ERiffException(bare + ": a sample rate of " + std::to_string(f.SampleRate) +
                             " Hz cannot be converted");
    if (f.Frames < 0 || f.Frames == SF_COUNT_MAX)
        throw ERiffException(bare + ": the file does not tell its length");
}

} // namespace

// ------------------------------------------------------------------ converter

TSampleConverter::TSampleConverter(int32_t channels, int32_t rate, std::vector<int> channelRoles)
    : In(channels), Out(channels == 1 ? 1 : 2), Rate(rate)
{
    if (In > 2) {
        if (channelRoles.size() != static_cast<size_t>(In))
            channelRoles = DefaultRoles(In);
        double left = 0, right = 0;
        for (int role : channelRoles) {
            auto [l, r] = MixWeight(role);
            Weights.push_back(l);
            Weights.push_back(r);
            left += l;
            right += r;
        }
        // The larger of the two sums scales both: no output can pass full
        // scale, and the balance stays.
        const double scale = std::max(left, right);
        if (scale > 0)
            for (double& w : Weights)
                w /= scale;
    }
    for (auto& samples : ChannelSamples)
        samples.resize(BlockFrames);
    if (!EncoderRate(rate)) {
        // A resampler of its own for each output channel: the channels are
        // independent, so the samples are those of one resampler for both,
        // and two threads may share the work.
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        for (int32_t c = 0; c < Out; ++c) {
            soxr_t r = soxr_create(static_cast<double>(rate), 44100.0, 1, &error, &io, &quality, &runtime);
            if (!r || error) {
                if (r)
                    soxr_delete(r);
                for (void* made : Resamplers)
                    if (made)
                        soxr_delete(static_cast<soxr_t>(made));
                throw ERiffException(std::string("Cannot resample: ") + (error ? error : "no resampler"));
            }
            Resamplers[static_cast<size_t>(c)] = r;
        }
        ResampledFrames = BlockFrames * 44100 / static_cast<size_t>(rate) + 256;
    }
}

TSampleConverter::~TSampleConverter()
{
    for (void* r : Resamplers)
        if (r)
            soxr_delete(static_cast<soxr_t>(r));
}

int64_t TSampleConverter::OutFrames(int64_t inputFrames) const
{
    if (!Resamples())
        return inputFrames;
    return static_cast<int64_t>(static_cast<__int128>(inputFrames) * 44100 / Rate);
}

void TSampleConverter::Convert(const double* input, size_t frames, std::vector<int16_t>& out)
{
    Staged.clear();
    Prepare(input, frames, Staged);
    Quantise(Staged.data(), Staged.size(), out);
}

void TSampleConverter::Prepare(const double* input, size_t frames, std::vector<double>& out)
{
    if (Out == 1) {
        PrepareChannel(0, input, frames, out);
        return;
    }
    for (int32_t c = 0; c < 2; ++c) {
        Interleaving[static_cast<size_t>(c)].clear();
        PrepareChannel(c, input, frames, Interleaving[static_cast<size_t>(c)]);
    }
    Interleave(Interleaving[0], Interleaving[1], out);
}

void TSampleConverter::Interleave(const std::vector<double>& left, const std::vector<double>& right,
                                  std::vector<double>& out)
{
    if (left.size() != right.size())
        throw ERiffException("Cannot resample: the channels are out of step");
    const size_t start = out.size();
    out.resize(start + 2 * left.size());
    double* to = out.data() + start;
    for (size_t n = 0; n < left.size(); ++n) {
        to[2 * n] = left[n];
        to[2 * n + 1] = right[n];
    }
}

void TSampleConverter::PrepareChannel(int32_t channel, const double* input, size_t frames, std::vector<double>& out)
{
    // At most one block at a time: the buffers are that large.
    while (frames > BlockFrames) {
        PrepareChannel(channel, input, BlockFrames, out);
        input += BlockFrames * static_cast<size_t>(In);
        frames -= BlockFrames;
    }
    // The channel's samples: mixed (each output channel's sum in the
    // order of the input channels), or taken out of the frames.
    const auto c = static_cast<size_t>(channel);
    const auto in = static_cast<size_t>(In);
    double* samples = ChannelSamples[c].data();
    if (In > 2) {
        for (size_t n = 0; n < frames; ++n) {
            double v = 0;
            const double* frame = input + n * in;
            for (size_t k = 0; k < in; ++k)
                v += Weights[2 * k + c] * frame[k];
            samples[n] = v;
        }
    } else {
        for (size_t n = 0; n < frames; ++n)
            samples[n] = input[n * in + c];
    }
    if (!Resamples()) {
        out.insert(out.end(), samples, samples + frames);
        return;
    }
    auto* r = static_cast<soxr_t>(Resamplers[c]);
    size_t at = 0;
    // frames 0 is the end of the input: the resampler gives what it holds.
    do {
        size_t used = 0, made = 0;
        const size_t start = out.size();
        out.resize(start + ResampledFrames);
        double* to = out.data() + start;
        soxr_error_t error = frames == 0 ? soxr_process(r, nullptr, 0, nullptr, to, ResampledFrames, &made)
                                         : soxr_process(r, samples + at, frames - at, &used, to, ResampledFrames, &made);
        out.resize(start + (error ? 0 : made));
        if (error)
            throw ERiffException(std::string("Cannot resample: ") + error);
        at += used;
        if (frames == 0 && made == 0)
            break;
        if (frames != 0 && used == 0 && made == 0)
            break;
    } while (frames == 0 || at < frames);
}

void TSampleConverter::Quantise(const double* samples, size_t count, std::vector<int16_t>& out)
{
    const size_t start = out.size();
    out.resize(start + count);
    int16_t* to = out.data() + start;
    uint64_t state = DitherState;
    // Triangular dither of +-1 LSB: the difference of two uniform values
    // from one fixed-seed generator.
    auto next = [&state] {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return static_cast<double>((state * 0x2545F4914F6CDD1Dull) >> 11) * 0x1.0p-53;
    };
    int64_t clipped = 0;
    for (size_t i = 0; i < count; ++i) {
        const double v = samples[i] * 32768.0;
        int64_t q;
        if (std::fabs(v) < 0x1.0p62) {
            // Within the range of int64_t: truncation and back tells whole
            // numbers, and corrects to the floor, without a library call.
            const auto whole = static_cast<int64_t>(v);
            if (static_cast<double>(whole) == v) {
                q = whole; // 16 bits hold it: no dither
            } else {
                const double a = next();
                const double b = next();
                const double w = v + (a - b) + 0.5;
                q = static_cast<int64_t>(w);
                if (static_cast<double>(q) > w)
                    --q;
            }
            clipped += v > 32768.0 || v < -32768.0;
        } else {
            // Far beyond full scale, infinite or not a number.
            double f;
            if (v == std::nearbyint(v)) {
                f = v;
            } else {
                const double a = next();
                const double b = next();
                f = std::floor(v + (a - b) + 0.5);
            }
            ++clipped;
            if (std::isnan(f))
                f = 0;
            q = f > 0 ? 32767 : f < 0 ? -32768 : 0;
        }
        to[i] = static_cast<int16_t>(std::clamp<int64_t>(q, -32768, 32767));
    }
    DitherState = state;
    ClippedCount += clipped;
}

// ------------------------------------------------------------------ source

TConvertedSource::TConvertedSource(const std::string& fileName, TUserInterface& ui,
                                   std::function<void(const std::string&)> say, bool readAhead)
    : UI(ui), Say(std::move(say)), FileName(fileName), ReadAhead(readAhead)
{
    SF_INFO info;
    SNDFILE* file = OpenSoundFile(fileName, info);
    File = file;
    try {
        FileFacts = FactsOf(info);
        CheckFacts(fileName, FileFacts);
        std::vector<int> roles(static_cast<size_t>(info.channels));
        if (info.channels <= 2 ||
            sf_command(file, SFC_GET_CHANNEL_MAP_INFO, roles.data(), static_cast<int>(roles.size() * sizeof(int))) !=
                SF_TRUE)
            roles.clear();
        Converter = std::make_unique<TSampleConverter>(info.channels, info.samplerate, roles);
    } catch (...) {
        sf_close(file);
        File = nullptr;
        throw;
    }
    // Integer data is read as it is; float data as it is, not clipped here.
    sf_command(file, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    FramesLeft = Converter->OutFrames(FileFacts.Frames);
    Input.resize(BlockFrames * static_cast<size_t>(info.channels));
    Open = true;
}

TConvertedSource::~TConvertedSource()
{
    Ahead.reset(); // its threads end first
    if (Converter && Converter->Clipped() > 0 && Say)
        Say("Warning: " + FileName + ": " + std::to_string(Converter->Clipped()) +
            " samples beyond full scale were clipped");
    if (File)
        sf_close(static_cast<SNDFILE*>(File));
}

uint64_t TConvertedSource::DataSize() const
{
    return Open ? static_cast<uint64_t>(Converter->OutFrames(FileFacts.Frames)) *
                      static_cast<uint64_t>(Converter->OutChannels()) * 2
                : 0;
}

int32_t TConvertedSource::Channels() const
{
    return Open ? Converter->OutChannels() : 0;
}

int32_t TConvertedSource::SampleRate() const
{
    return Open ? Converter->OutRate() : 0;
}

int32_t TConvertedSource::BitsPerSample() const
{
    return Open ? 16 : 0;
}

int32_t TConvertedSource::FrameCount() const
{
    if (!Open)
        return 0;
    const auto bytes = static_cast<uint64_t>(WaveFrameBytes(SampleRate(), Channels(), 16));
    return static_cast<int32_t>(std::min<uint64_t>(DataSize() / bytes, INT32_MAX));
}

std::string TConvertedSource::Description() const
{
    return ConversionText(FileFacts);
}

namespace {

// Blocks either read-ahead thread may have made before they are taken
// (about 85 ms of sound each): enough to ride out an uneven pace on either
// side, few enough to keep memory flat.
constexpr size_t BlocksAhead = 32;

// A bounded queue from one thread to another. A giver that found it full
// waits until half of it was taken: on a busy machine every wait may cost
// the thread its processor for a while, so it then makes a good run.
template <class T>
class TQueue {
public:
    // Waits for room; false when the queue was stopped.
    bool Push(T item)
    {
        std::unique_lock<std::mutex> hold(Lock);
        if (Items.size() >= BlocksAhead) {
            GiverWaits = true;
            Room.wait(hold, [this] { return Stopped || Items.size() <= BlocksAhead / 2; });
            GiverWaits = false;
        }
        if (Stopped)
            return false;
        Items.push_back(std::move(item));
        const bool wake = TakerWaits;
        hold.unlock();
        if (wake)
            Filled.notify_one();
        return true;
    }
    // The next item; nothing when the queue was stopped, or finished and
    // taken. A failure it was finished with is thrown instead, after the
    // items before it.
    std::optional<T> Pop()
    {
        std::unique_lock<std::mutex> hold(Lock);
        if (!Stopped && !Finished && Items.empty()) {
            TakerWaits = true;
            Filled.wait(hold, [this] { return Stopped || Finished || !Items.empty(); });
            TakerWaits = false;
        }
        if (Stopped)
            return std::nullopt;
        if (Items.empty()) {
            if (Failure)
                std::rethrow_exception(std::exchange(Failure, nullptr));
            return std::nullopt;
        }
        T item = std::move(Items.front());
        Items.pop_front();
        const bool wake = GiverWaits && Items.size() <= BlocksAhead / 2;
        hold.unlock();
        if (wake)
            Room.notify_one();
        return item;
    }
    // No more items (failure: why).
    void Finish(std::exception_ptr failure)
    {
        {
            std::lock_guard<std::mutex> hold(Lock);
            Finished = true;
            Failure = std::move(failure);
        }
        Filled.notify_all();
    }
    // The taking side is gone: every wait ends.
    void Stop()
    {
        {
            std::lock_guard<std::mutex> hold(Lock);
            Stopped = true;
        }
        Filled.notify_all();
        Room.notify_all();
    }

private:
    std::mutex Lock;
    std::condition_variable Filled; // an item came, or the end
    std::condition_variable Room;   // half of the queue is free
    std::deque<T> Items;
    std::exception_ptr Failure;
    bool Finished = false;
    bool Stopped = false;
    bool GiverWaits = false;
    bool TakerWaits = false;
};

// What a read-ahead thread throws to leave when the source is closed.
struct TStopped {};

} // namespace

// Three threads: the left one reads the file and prepares the left (or
// only) channel of each block, the right one prepares the right channel of
// the same blocks, the third puts the two together and quantises them.
class TConvertedSource::TReadAhead {
public:
    struct TRead {
        std::vector<double> Frames;
        size_t Count = 0;  // frames read
        bool Last = false; // the file has ended
    };
    struct TPrepared {
        std::vector<double> Samples;
        bool Last = false;
    };
    struct TBlock {
        std::vector<int16_t> Samples;
        int64_t Clipped = 0;
    };

    explicit TReadAhead(TConvertedSource& source) : Source(source), Stereo(source.Converter->OutChannels() == 2)
    {
        Left = std::thread([this] { LeftLoop(); });
        if (Stereo)
            Right = std::thread([this] { RightLoop(); });
        Quantising = std::thread([this] { QuantiseLoop(); });
    }
    ~TReadAhead()
    {
        for (auto* queue : {&LeftOut, &RightOut})
            queue->Stop();
        RightIn.Stop();
        Blocks.Stop();
        for (std::thread* t : {&Left, &Right, &Quantising})
            if (t->joinable())
                t->join();
    }
    TReadAhead(const TReadAhead&) = delete;
    TReadAhead& operator=(const TReadAhead&) = delete;

    // The next block's samples of both channels, interleaved, into out;
    // true when it is the last the file gives.
    bool Take(std::vector<double>& out)
    {
        std::optional<TPrepared> left = LeftOut.Pop();
        if (!left) {
            // The left side stops early only when the right one failed:
            // its failure is the one to tell.
            if (Stereo)
                while (RightOut.Pop()) {
                }
            throw TStopped{};
        }
        if (!Stereo) {
            out.swap(left->Samples);
            return left->Last;
        }
        std::optional<TPrepared> right = RightOut.Pop();
        if (!right)
            throw TStopped{};
        out.clear();
        TSampleConverter::Interleave(left->Samples, right->Samples, out);
        return left->Last;
    }

    TQueue<TBlock> Blocks;

private:
    void LeftLoop()
    {
        try {
            for (;;) {
                auto read = std::make_shared<TRead>();
                read->Frames.resize(BlockFrames * static_cast<size_t>(Source.FileFacts.Channels));
                const sf_count_t got = sf_readf_double(static_cast<SNDFILE*>(Source.File), read->Frames.data(),
                                                       static_cast<sf_count_t>(BlockFrames));
                read->Count = got > 0 ? static_cast<size_t>(got) : 0;
                read->Last = got <= 0;
                if (Stereo && !RightIn.Push(read)) {
                    LeftOut.Finish(nullptr);
                    return;
                }
                TPrepared p;
                p.Last = read->Last;
                Source.Converter->PrepareChannel(0, read->Frames.data(), read->Count, p.Samples);
                if (!LeftOut.Push(std::move(p)))
                    return;
                if (read->Last)
                    break;
            }
            LeftOut.Finish(nullptr);
        } catch (...) {
            LeftOut.Finish(std::current_exception());
        }
        RightIn.Finish(nullptr);
    }

    void RightLoop()
    {
        try {
            while (std::optional<std::shared_ptr<const TRead>> read = RightIn.Pop()) {
                TPrepared p;
                p.Last = (*read)->Last;
                Source.Converter->PrepareChannel(1, (*read)->Frames.data(), (*read)->Count, p.Samples);
                if (!RightOut.Push(std::move(p)))
                    return;
                if ((*read)->Last)
                    break;
            }
            RightOut.Finish(nullptr);
        } catch (...) {
            RightOut.Finish(std::current_exception());
            RightIn.Stop(); // the left side reads no further
        }
    }

    void QuantiseLoop()
    {
        try {
            for (;;) {
                TBlock block;
                if (!Source.Produce(block.Samples, block.Clipped, this))
                    break;
                if (!Blocks.Push(std::move(block)))
                    return;
            }
            Blocks.Finish(nullptr);
        } catch (const TStopped&) {
            // closed before the end
        } catch (...) {
            Blocks.Finish(std::current_exception());
        }
    }

    TConvertedSource& Source;
    const bool Stereo;
    TQueue<std::shared_ptr<const TRead>> RightIn;
    TQueue<TPrepared> LeftOut;
    TQueue<TPrepared> RightOut;
    std::thread Left;
    std::thread Right;
    std::thread Quantising;
};

void TConvertedSource::PrepareNext(std::vector<double>& samples, bool& last)
{
    samples.clear();
    const sf_count_t got =
        sf_readf_double(static_cast<SNDFILE*>(File), Input.data(), static_cast<sf_count_t>(BlockFrames));
    last = got <= 0;
    Converter->Prepare(Input.data(), got > 0 ? static_cast<size_t>(got) : 0, samples);
}

bool TConvertedSource::Produce(std::vector<int16_t>& block, int64_t& clipped, TReadAhead* ahead)
{
    block.clear();
    while (block.empty() && FramesLeft > 0) {
        if (InputDone) {
            // The file held fewer samples than it said, or the resampler
            // gave a few less than the rate ratio: silence makes up the count.
            block.assign(static_cast<size_t>(std::min<int64_t>(FramesLeft, BlockFrames)) *
                             static_cast<size_t>(Converter->OutChannels()),
                         0);
            break;
        }
        bool last = false;
        if (ahead)
            last = ahead->Take(Prepared);
        else
            PrepareNext(Prepared, last);
        if (last)
            InputDone = true;
        Converter->Quantise(Prepared.data(), Prepared.size(), block);
    }
    // No more than the length told.
    const auto room = static_cast<size_t>(FramesLeft) * static_cast<size_t>(Converter->OutChannels());
    if (block.size() > room)
        block.resize(room);
    FramesLeft -= static_cast<int64_t>(block.size() / static_cast<size_t>(Converter->OutChannels()));
    clipped = Converter->Clipped();
    return !block.empty();
}

bool TConvertedSource::NextBlock()
{
    PendingAt = 0;
    if (!Ahead)
        return Produce(Pending, ClippedSoFar, nullptr);
    std::optional<TReadAhead::TBlock> block = Ahead->Blocks.Pop();
    if (!block) {
        Pending.clear();
        return false;
    }
    Pending = std::move(block->Samples);
    ClippedSoFar = block->Clipped;
    return true;
}

int32_t TConvertedSource::Read(void* buffer, int32_t count)
{
    if (!Open) {
        UI.ShowError("File not open for reading!");
        return 0;
    }
    if (!Announced) {
        Announced = true;
        if (Say)
            Say(FileName + ": " + Description());
        if (ReadAhead)
            Ahead = std::make_unique<TReadAhead>(*this);
    }
    auto* out = static_cast<unsigned char*>(buffer);
    // Whole 16-bit samples only.
    const int32_t want = count > 0 ? count & ~1 : 0;
    int32_t done = 0;
    while (done < want) {
        if (PendingAt == Pending.size() && !NextBlock())
            break;
        const size_t n = std::min(static_cast<size_t>(want - done) / 2, Pending.size() - PendingAt);
        const int16_t* from = Pending.data() + PendingAt;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out + done, from, n * 2);
        } else {
            for (size_t i = 0; i < n; ++i) {
                const auto v = static_cast<uint16_t>(from[i]);
                out[done + 2 * static_cast<int32_t>(i)] = static_cast<unsigned char>(v);
                out[done + 2 * static_cast<int32_t>(i) + 1] = static_cast<unsigned char>(v >> 8);
            }
        }
        PendingAt += n;
        done += static_cast<int32_t>(n * 2);
    }
    if (done != count)
        Open = false; // as the WAVE reader: every later read shows the message
    return done;
}

// ------------------------------------------------------------------ facts

TSoundFileFacts SoundFileFacts(const std::string& fileName)
{
    SF_INFO info;
    SNDFILE* file = OpenSoundFile(fileName, info);
    TSoundFileFacts f = FactsOf(info);
    sf_close(file);
    return f;
}

std::string ConversionText(const TSoundFileFacts& f)
{
    const int32_t outChannels = f.Channels == 1 ? 1 : 2;
    const int32_t outRate = EncoderRate(f.SampleRate) ? f.SampleRate : 44100;
    return std::to_string(f.SampleRate) + " Hz " + f.Encoding + " " + ChannelText(f.Channels) + " -> " +
           std::to_string(outRate) + " Hz 16-bit " + ChannelText(outChannels);
}

bool KeepsWaveReadersWord(const std::string& fileName, const ERiffException& refusal)
{
    return FileKindOf(fileName) == TFileKind::fkWave ||
           refusal.Message != " " + ExtractFileName(fileName) + " is not a .WAV file";
}

std::unique_ptr<TPCMSource> OpenEncodeInput(const std::string& fileName, TUserInterface& ui,
                                            std::function<void(const std::string&)> say, bool readAhead)
{
    try {
        return std::make_unique<TRiffStream>(fileName, fmOpenRead, ui);
    } catch (const ERiffException& riff) {
        try {
            return std::make_unique<TConvertedSource>(fileName, ui, std::move(say), readAhead);
        } catch (const ERiffException& other) {
            if (KeepsWaveReadersWord(fileName, riff))
                throw riff;
            throw other;
        }
    }
}

} // namespace nax
