// Listening to a track: its frames decoded as they are needed into 16-bit
// stereo samples at the track's own rate, read by an audio sink. Nothing
// is written to a file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include "engine/TrackDecoder.h"

namespace nax {

// The decoded track as a readable device: 16-bit little-endian stereo, the
// bytes a decode to a 16-bit stereo WAVE file writes, from a start frame
// on, to the end of the track; a damaged frame plays as silence.
class TTrackAudioSource : public QIODevice {
    Q_OBJECT
public:
    explicit TTrackAudioSource(std::vector<std::string> coefficientFiles, QObject* parent = nullptr);
    // Opens the track at frame `first` (from 0); false with Error() set
    // when it cannot be decoded.
    bool Start(const std::string& path, int32_t first);
    int32_t SampleRate() const { return Decoder.SampleRate(); }
    int32_t FirstFrame() const { return First; }
    const std::string& Error() const { return Decoder.Error(); }
    bool Finished() const { return Ended && Pending.isEmpty(); }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    bool atEnd() const override { return Finished(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    TTrackDecoder Decoder;
    QByteArray Pending;
    int32_t First = 0;
    bool Ended = true;
};

// Where the samples go: the system's audio output, or a test's recorder.
class TAudioSink {
public:
    virtual ~TAudioSink() = default;
    // Starts pulling 16-bit stereo samples at the rate from the source.
    virtual bool Start(QIODevice& source, int sampleRate) = 0;
    virtual void Stop() = 0;
    // Bytes of the source played (heard) so far.
    virtual qint64 PlayedBytes() const = 0;
    // True once the sink has played all the source gave it.
    virtual bool Drained() const = 0;
};

// True when the system's audio output can play; otherwise why not.
bool SystemAudioAvailable(QString* why);
// The system's audio output; nullptr when there is none.
std::unique_ptr<TAudioSink> MakeSystemAudioSink();

} // namespace nax
