// The system's audio output through Qt Multimedia.
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

#include "app/ArchiveAudio.h"

namespace nax {

namespace {

class TQtAudioSink : public TAudioSink {
public:
    bool Start(QIODevice& source, int sampleRate) override
    {
        // The former sink must let go of its source before another one is started.
        Stop();
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(2);
        format.setSampleFormat(QAudioFormat::Int16);
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        // After this refusal no sink exists, so PlayedBytes gives 0 and Drained true.
        if (device.isNull() || !device.isFormatSupported(format))
            return false;
        Rate = sampleRate;
        Sink = std::make_unique<QAudioSink>(device, format);
        Sink->start(&source);
        return Sink->error() == QAudio::NoError;
    }
    void Stop() override
    {
        if (Sink)
            Sink->stop();
        Sink.reset();
    }
    qint64 PlayedBytes() const override
    {
        // Whole samples are reckoned first, then 4 bytes for each (two channels of 2 bytes), so
        // the result never splits a sample. At 44100, 500000 microseconds give 22050 samples and
        // 88200 bytes.
        return Sink ? Sink->processedUSecs() * Rate / 1000000 * 4 : 0;
    }
    // Idle means that the sink found no more data to play; a sink that is missing or stopped has
    // nothing left either.
    bool Drained() const override { return !Sink || Sink->state() == QAudio::IdleState || Sink->state() == QAudio::StoppedState; }

private:
    std::unique_ptr<QAudioSink> Sink;
    int Rate = 44100;
};

} // namespace

bool SystemAudioAvailable(QString* why)
{
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        if (why)
            *why = QStringLiteral("No audio output device was found on this system.");
        return false;
    }
    return true;
}

std::unique_ptr<TAudioSink> MakeSystemAudioSink()
{
    return std::make_unique<TQtAudioSink>();
}

} // namespace nax
