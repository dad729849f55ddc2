/*
 * Draws a track's level envelope column by column, either into a small image or into the large
 * widget, which adds an outline, a time axis and the play position. Both go through DrawEnvelope,
 * so they colour damaged and unknown frames alike. The widget's setters store their values and
 * request a repaint; painting reads that state. A left click goes the other way, from x position
 * to frame, and leaves as a signal. Painting, FrameAt and XOf share the rectangle from Plot, so a
 * change of margins reaches them all.
 */
#include "app/EnvelopeView.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>

namespace nax {

namespace {

const QColor LeftColour(40, 110, 190);
const QColor RightColour(40, 150, 90);
const QColor UnknownColour(190, 190, 190);
const QColor DamagedColour(220, 40, 40);

// Closed ranges overlap when each starts no later than the other ends: frames 5 to 8 meet {8, 12}
// but not {9, 12}.
bool InRanges(const TFrameRanges& ranges, int32_t first, int32_t last) // frames from 1
{
    for (const auto& r : ranges)
        if (r.first <= last && r.second >= first)
            return true;
    return false;
}

// Draws the envelope into the rectangle: per column the largest levels of
// its frames, the left channel up from the middle, the right one down.
void DrawEnvelope(QPainter& p, const QRect& area, const TLevelEnvelope& env, const TFrameRanges& damaged)
{
    const int width = area.width();
    const size_t frames = env.Words.size();
    if (width <= 0 || frames == 0)
        return;
    const int mid = area.top() + area.height() / 2;
    const double half = (area.height() / 2) - 1;
    for (int c = 0; c < width; ++c) {
        // The column covers frames a up to but not including b. With 3 frames over 10 columns,
        // column 4 gives a = 1 and a computed end of 1; a + 1 raises it to 2, so a column has at
        // least one frame.
        const size_t a = frames * static_cast<size_t>(c) / static_cast<size_t>(width);
        const size_t b = std::min(frames, std::max(a + 1, frames * static_cast<size_t>(c + 1) / static_cast<size_t>(width)));
        int left = 0;
        int right = 0;
        bool unknown = false;
        for (size_t i = a; i < b; ++i) {
            left = std::max<int>(left, LeftLevel(env.Words[i]));
            right = std::max<int>(right, RightLevel(env.Words[i]));
            unknown = unknown || !env.Known[i];
        }
        const int x = area.left() + c;
        // The half-open range from 0 becomes a closed one from 1: a = 3, b = 6 means frames 4 to
        // 6. Damage is tested first and drawn at full height, so one damaged frame among many
        // still shows.
        if (InRanges(damaged, static_cast<int32_t>(a) + 1, static_cast<int32_t>(b))) {
            p.setPen(DamagedColour);
            p.drawLine(x, area.top(), x, area.bottom());
            continue;
        }
        // One unknown frame is enough to make the column a short grey mark, as its largest level
        // is not settled yet.
        if (unknown) {
            p.setPen(UnknownColour);
            p.drawLine(x, mid - 2, x, mid + 2);
            continue;
        }
        const int up = static_cast<int>(std::lround(left / 255.0 * half));
        const int down = static_cast<int>(std::lround(right / 255.0 * half));
        p.setPen(LeftColour);
        p.drawLine(x, mid, x, mid - up);
        p.setPen(RightColour);
        p.drawLine(x, mid + 1, x, mid + 1 + down);
    }
}

} // namespace

// Sides below 1 are raised to 1, since Qt cannot paint on a null image. The transparent fill is
// needed because a new QImage has undefined pixels.
QImage EnvelopePicture(const TLevelEnvelope& envelope, const TFrameRanges& damaged, int width, int height)
{
    QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    DrawEnvelope(p, image.rect(), envelope, damaged);
    return image;
}

TEnvelopeView::TEnvelopeView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Envelope"));
    setMinimumHeight(120);
    setCursor(Qt::PointingHandCursor);
}

void TEnvelopeView::SetTrack(std::shared_ptr<const TLevelEnvelope> envelope, int32_t sampleRate, TFrameRanges damaged)
{
    Envelope = std::move(envelope);
    // The time axis divides by the rate, so zero or a negative value is replaced.
    Rate = sampleRate > 0 ? sampleRate : 44100;
    DamagedRanges = std::move(damaged);
    update();
}

void TEnvelopeView::Clear()
{
    Envelope.reset();
    DamagedRanges.clear();
    PlayFrame = -1;
    update();
}

void TEnvelopeView::SetPosition(int32_t frame)
{
    if (frame == PlayFrame)
        return;
    PlayFrame = frame;
    update();
}

QRect TEnvelopeView::Plot() const
{
    // Room below for the time axis.
    return rect().adjusted(8, 6, -8, -22);
}

// Clicks in the margins are clamped to the first or last frame. With a plot 600 wide starting at 8
// and 1200 frames, x = 308 gives frame 600.
int32_t TEnvelopeView::FrameAt(int x) const
{
    const QRect plot = Plot();
    const int32_t frames = Frames();
    if (frames == 0 || plot.width() <= 0)
        return 0;
    const double f = (x - plot.left()) / static_cast<double>(plot.width()) * frames;
    return std::clamp<int32_t>(static_cast<int32_t>(f), 0, frames - 1);
}

int TEnvelopeView::XOf(int32_t frame) const
{
    const QRect plot = Plot();
    const int32_t frames = std::max<int32_t>(Frames(), 1);
    return plot.left() + static_cast<int>(static_cast<double>(frame) * plot.width() / frames);
}

void TEnvelopeView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    const QRect plot = Plot();
    p.setPen(palette().mid().color());
    p.drawRect(plot.adjusted(0, 0, -1, -1));
    if (!Envelope || Envelope->Words.empty())
        return;
    DrawEnvelope(p, plot.adjusted(1, 1, -1, -1), *Envelope, DamagedRanges);
    // DrawEnvelope leaves its last pen in the painter, so the pen is set again.
    p.setPen(palette().mid().color());
    p.drawLine(plot.left(), plot.center().y(), plot.right(), plot.center().y());
    p.setPen(palette().text().color());
    p.drawText(plot.adjusted(4, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("L"));
    p.drawText(plot.adjusted(4, 0, 0, -2), Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("R"));

    // The time axis: a tick every 1, 2, 5, 10, ... seconds, so that ticks
    // stand at least 60 pixels apart.
    const double seconds = Frames() * 384.0 / Rate;
    const double pixelsPerSecond = plot.width() / std::max(seconds, 1e-9);
    double step = 0.1;
    // The first step that is wide enough wins: 60 seconds on 624 pixels are 10.4 pixels a second,
    // so 5 s gives 52 and 10 s gives 104, and the step is 10.
    for (double s : {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 1200.0, 1800.0, 3600.0}) {
        step = s;
        if (s * pixelsPerSecond >= 60)
            break;
    }
    const QFontMetrics fm(font());
    for (int i = 0;; ++i) {
        const double t = i * step;
        if (t > seconds + 1e-9)
            break;
        const int x = plot.left() + static_cast<int>(t * pixelsPerSecond);
        p.drawLine(x, plot.bottom(), x, plot.bottom() + 4);
        const QString label = step < 1 ? QString::number(t, 'f', 1) : QString::number(static_cast<long long>(std::lround(t)));
        // The first label starts at its tick, so that it is not cut off.
        const QRect box = i == 0 ? QRect(x, plot.bottom() + 4, 80, fm.height())
                                 : QRect(x - 40, plot.bottom() + 4, 80, fm.height());
        p.drawText(box, (i == 0 ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignTop, label + QStringLiteral(" s"));
    }

    if (PlayFrame >= 0) {
        p.setPen(QPen(palette().highlight().color(), 2));
        const int x = XOf(PlayFrame);
        p.drawLine(x, plot.top(), x, plot.bottom());
    }
}

void TEnvelopeView::mousePressEvent(QMouseEvent* event)
{
    // FrameAt also returns 0 without a track, so the frame count is tested first.
    if (event->button() == Qt::LeftButton && Frames() > 0)
        emit FrameClicked(FrameAt(static_cast<int>(event->position().x())));
}

} // namespace nax
