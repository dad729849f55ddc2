/*
 * Levels are gathered in two passes over one TLevelEnvelope. ReadLevelWords sizes Words and Known
 * to the report's frame count and takes what the level files give; FillDecodedLevels then decodes
 * the track for the frames still 0 in Known. Unknown ties the passes together, since a count of 0
 * ends the second at once. EnvelopeColumns looks at Words alone, so a frame that stayed unknown
 * counts there as zero.
 */
#include "engine/TrackLevels.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/TrackDecoder.h"
#include "platform/FileNames.h"

namespace nax {

namespace {

// Reads `count` level words from word `first` on; answers how many arrived.
int32_t ReadWords(const std::string& path, int32_t first, int32_t count, uint16_t* out)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the S_ISREG test then
    // turns such a file away.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return 0;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * 2);
    size_t got = 0;
    // One pread may deliver less than asked, so the loop goes on until the buffer is full, the
    // file ends or an error other than EINTR comes; what arrived before that still counts.
    while (got < bytes.size()) {
        ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(first) * 2 + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    // An odd last byte is dropped: 5 bytes give 2 words. Words are stored low byte first, so 34 12
    // (hex) reads as 0x1234.
    const int32_t words = static_cast<int32_t>(got / 2);
    for (int32_t i = 0; i < words; ++i)
        out[i] = static_cast<uint16_t>(bytes[2 * static_cast<size_t>(i)] | bytes[2 * static_cast<size_t>(i) + 1] << 8);
    return words;
}

} // namespace

TLevelEnvelope ReadLevelWords(const TTrackReport& report)
{
    TLevelEnvelope env;
    env.Words.assign(static_cast<size_t>(report.Frames), 0);
    env.Known.assign(static_cast<size_t>(report.Frames), 0);
    for (const TCheckedEntry& e : report.Entries) {
        const int32_t frames = std::max<int32_t>(e.Frames, 0);
        // FirstFrame counts from 1. A value of 0 wraps to a huge index, which the range test below
        // skips.
        const size_t at = static_cast<size_t>(e.FirstFrame - 1);
        if (frames == 0 || at >= env.Words.size())
            continue;
        // Clipped to the envelope's end: with 100 words, an entry of 20 frames from frame 91 has
        // at = 90 and n = 10.
        const int32_t n = std::min<int32_t>(frames, static_cast<int32_t>(env.Words.size() - at));
        int32_t known = n; // silence: zero words, known
        if (!e.Silence) {
            known = e.Start < 0 ? 0
                                : ReadWords(ResolveFileNameCase(ChangeFileExt(e.File, ".LVL")), e.Start, n,
                                            env.Words.data() + at);
        }
        std::fill(env.Known.begin() + static_cast<std::ptrdiff_t>(at),
                  env.Known.begin() + static_cast<std::ptrdiff_t>(at) + known, 1);
    }
    env.Unknown = static_cast<int32_t>(std::count(env.Known.begin(), env.Known.end(), 0));
    return env;
}

bool FillDecodedLevels(const std::string& path, TLevelEnvelope& envelope,
                       const std::vector<std::string>& coefficientFiles, const std::atomic<bool>* cancel)
{
    if (envelope.Unknown == 0)
        return true;
    // Unknown is not 0 here, so both searches find a frame. Known = 1 0 0 1 0 1 gives from = 1 and
    // to = 5.
    const auto first = std::find(envelope.Known.begin(), envelope.Known.end(), 0);
    const auto last = std::find(envelope.Known.rbegin(), envelope.Known.rend(), 0);
    const int32_t from = static_cast<int32_t>(first - envelope.Known.begin());
    const int32_t to = static_cast<int32_t>(envelope.Known.rend() - last); // one past the last unknown
    TTrackDecoder decoder(coefficientFiles);
    if (!decoder.Open(path, from))
        return false;
    // The two filter banks delay the sound by 481 samples: what the encoder
    // measured for frame k comes out mostly in decoded frame k + 1, so that
    // frame's level stands for frame k. The last frame (and one before a
    // frame the decode stops at) takes its own.
    const int32_t frames = static_cast<int32_t>(envelope.Words.size());
    // Known frames between the unknown ones are decoded too, but keep the level they have.
    auto set = [&envelope](int32_t k, uint16_t level) {
        const size_t i = static_cast<size_t>(k);
        if (k >= 0 && i < envelope.Known.size() && !envelope.Known[i]) {
            envelope.Words[i] = level;
            envelope.Known[i] = 1;
        }
    };
    uint16_t previous = 0;
    bool havePrevious = false;
    // Frame to is included because its decoded level belongs to frame to - 1.
    for (int32_t f = from; f <= std::min(to, frames - 1); ++f) {
        // A cancelled run keeps the levels set so far but not a new Unknown count; a later call
        // starts at the first frame still unknown.
        if (cancel && cancel->load(std::memory_order_relaxed))
            return false;
        const TTrackDecoder::TStep step = decoder.Step();
        if (step == TTrackDecoder::TStep::tsEnd)
            break;
        // A damaged frame gives silence, as a decode past it would.
        const uint16_t level = LevelOfPcm(decoder.Pcm());
        if (havePrevious)
            set(f - 1, level);
        previous = level;
        havePrevious = true;
        if (f == frames - 1)
            set(f, level);
    }
    if (havePrevious)
        set(decoder.Position() - 1, previous);
    // A decode that ends early also returns true, so this recount is what tells of frames left
    // without a level.
    envelope.Unknown = static_cast<int32_t>(std::count(envelope.Known.begin(), envelope.Known.end(), 0));
    return true;
}

std::vector<uint16_t> EnvelopeColumns(const TLevelEnvelope& envelope, int columns)
{
    std::vector<uint16_t> out(static_cast<size_t>(std::max(columns, 0)), 0);
    const size_t frames = envelope.Words.size();
    if (frames == 0 || columns <= 0)
        return out;
    for (int c = 0; c < columns; ++c) {
        // 10 frames in 4 columns give the ranges 0-1, 2-4, 5-6 and 7-9. With fewer frames than
        // columns, a + 1 keeps each range from being empty, and neighbouring columns repeat a
        // frame.
        size_t a = frames * static_cast<size_t>(c) / static_cast<size_t>(columns);
        size_t b = std::max(a + 1, frames * static_cast<size_t>(c + 1) / static_cast<size_t>(columns));
        b = std::min(b, frames);
        uint8_t l = 0;
        uint8_t r = 0;
        for (size_t i = a; i < b; ++i) {
            l = std::max(l, LeftLevel(envelope.Words[i]));
            r = std::max(r, RightLevel(envelope.Words[i]));
        }
        out[static_cast<size_t>(c)] = static_cast<uint16_t>(r << 8 | l);
    }
    return out;
}

} // namespace nax
