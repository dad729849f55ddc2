/*
 * Hands an audio reader the decoded track as a stream of bytes. Start empties the buffer and opens
 * the decoder; readData then decodes only until Pending holds what was asked for, and the surplus
 * waits for the next read. Ended stops the decoding.
 */
#include "app/ArchiveAudio.h"

#include <algorithm>
#include <cstring>

namespace nax {

namespace {

constexpr int FrameBytes = 1536;

} // namespace

TTrackAudioSource::TTrackAudioSource(std::vector<std::string> coefficientFiles, QObject* parent)
    : QIODevice(parent), Decoder(std::move(coefficientFiles))
{
}

bool TTrackAudioSource::Start(const std::string& path, int32_t first)
{
    if (isOpen())
        close();
    Pending.clear();
    Ended = true;
    First = first;
    if (!Decoder.Open(path, first))
        return false;
    Ended = false;
    return open(QIODevice::ReadOnly);
}

// Until the end is met, 64 frames (98304 bytes) are added, so that the reader keeps asking while
// Pending is empty.
qint64 TTrackAudioSource::bytesAvailable() const
{
    return Pending.size() + (Ended ? 0 : 64 * FrameBytes) + QIODevice::bytesAvailable();
}

qint64 TTrackAudioSource::readData(char* data, qint64 maxSize)
{
    while (Pending.size() < maxSize && !Ended) {
        // Damaged frames play as silence.
        if (Decoder.Step() != TTrackDecoder::TStep::tsEnd)
            Pending.append(reinterpret_cast<const char*>(Decoder.PcmBytes()), FrameBytes);
        else
            Ended = true;
    }
    const qint64 n = std::min<qint64>(maxSize, Pending.size());
    std::memcpy(data, Pending.constData(), static_cast<size_t>(n));
    Pending.remove(0, static_cast<qsizetype>(n));
    return n;
}

} // namespace nax
