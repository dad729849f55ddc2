// Pictures of a track's level envelope: the small one of a table row and
// the large view with its time axis, the damaged ranges and the play
// position. The left channel is drawn above the middle line, the right one
// below it.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <QImage>
#include <QWidget>

#include "engine/TrackLevels.h"

namespace nax {

// Frame ranges (track frames counted from 1, both ends included).
using TFrameRanges = std::vector<std::pair<int32_t, int32_t>>;

// The envelope as a picture of the given size; frames whose level is not
// known yet are grey, damaged frames red.
QImage EnvelopePicture(const TLevelEnvelope& envelope, const TFrameRanges& damaged, int width, int height);

class TEnvelopeView : public QWidget {
    Q_OBJECT
public:
    explicit TEnvelopeView(QWidget* parent = nullptr);

    void SetTrack(std::shared_ptr<const TLevelEnvelope> envelope, int32_t sampleRate, TFrameRanges damaged);
    void Clear();
    // The play position (frame from 0), or -1 for none.
    void SetPosition(int32_t frame);
    int32_t Position() const { return PlayFrame; }
    // The frame (from 0) under an x position of the widget.
    int32_t FrameAt(int x) const;
    // The x position of a frame's start.
    int XOf(int32_t frame) const;
    int32_t Frames() const { return Envelope ? static_cast<int32_t>(Envelope->Words.size()) : 0; }
    const TFrameRanges& Damaged() const { return DamagedRanges; }

    QSize sizeHint() const override { return {640, 180}; }

signals:
    // A click on the envelope: play from this frame.
    void FrameClicked(int32_t frame);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QRect Plot() const;

    std::shared_ptr<const TLevelEnvelope> Envelope;
    int32_t Rate = 44100;
    TFrameRanges DamagedRanges;
    int32_t PlayFrame = -1;
};

} // namespace nax
