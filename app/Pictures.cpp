/*
 * Paints the program's pictures with QPainter, so that one set of shapes serves the icon and the
 * About picture. DrawMainIcon works in fractions of the side, MainIconImage gives it a clear
 * square image, and MainIcon repeats that for each size. AboutPicture has fixed pixel positions
 * and sets a small main icon in its lower corner. Both pictures get their bars and curve from
 * DrawFramesToWave. The functions that return a QIcon or QPixmap need the QGuiApplication to exist
 * first.
 */
#include "app/Pictures.h"

#include <cmath>

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace nax {

namespace {

constexpr double Pi = 3.14159265358979323846;

// The waveform of the pictures: a decaying mix of two partials.
double Wave(double t)
{
    // The weights 0.85 and 0.15 add up to 1 and the decay starts at 1, so for t >= 0 the result
    // stays within -1 to 1 and a caller can scale it by a half height without overshoot.
    return std::exp(-0.5 * t) * (0.85 * std::sin(2 * Pi * 2.0 * t) + 0.15 * std::sin(2 * Pi * 6.0 * t));
}

// Bars for the coded frames in [x0, x1] and a wave over [x2, x3], around
// the middle line y with half height h.
void DrawFramesToWave(QPainter& p, double x0, double x1, double x2, double x3, double y, double h,
                      const QColor& bars, const QColor& wave, double penWidth)
{
    const double levels[] = {0.35, 0.7, 1.0, 0.8, 0.5, 0.9, 0.6, 0.3};
    const int n = 8;
    // Each bar fills 64% of its step with 18% free on both sides. From 8 to 70 the step is 62 / 8
    // = 7.75 pixels and a bar is 4.96 wide.
    const double step = (x1 - x0) / n;
    for (int i = 0; i < n; ++i) {
        double bh = h * levels[i];
        p.fillRect(QRectF(x0 + i * step + step * 0.18, y - bh, step * 0.64, 2 * bh), bars);
    }
    QPainterPath path;
    const int points = 96;
    for (int i = 0; i <= points; ++i) {
        double t = static_cast<double>(i) / points;
        // The minus sign turns positive values upwards, as y grows downwards. The factor 1.2 shows
        // 2.4 periods of the main partial.
        QPointF pt(x2 + t * (x3 - x2), y - h * Wave(t * 1.2));
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    // Pen and brush stay changed on return, so callers set their own before drawing on.
    p.setPen(QPen(wave, penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

} // namespace

void DrawMainIcon(QPainter& p, int side)
{
    // Pairs with the restore at the end: the caller's pen, brush and render hints survive, which
    // AboutPicture relies on.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const double s = side;
    QRectF box(s * 0.04, s * 0.04, s * 0.92, s * 0.92);
    QLinearGradient g(box.topLeft(), box.bottomLeft());
    g.setColorAt(0, QColor(0x1f, 0x3a, 0x7a));
    g.setColorAt(1, QColor(0x0b, 0x1a, 0x40));
    // The lower limit keeps the outline visible in small icons: at side 16 the quotient is only
    // 0.33, at 256 it is 5.33.
    p.setPen(QPen(QColor(0x08, 0x10, 0x28), std::max(1.0, s / 48)));
    p.setBrush(g);
    p.drawRoundedRect(box, s * 0.16, s * 0.16);
    // Coded frames at the left, the wave they become at the right, and an
    // arrow between them.
    DrawFramesToWave(p, s * 0.12, s * 0.42, s * 0.56, s * 0.90, s * 0.5, s * 0.26, QColor(0x7f, 0xd0, 0xff),
                     QColor(0xff, 0xe0, 0x30), std::max(1.2, s / 30));
    QPainterPath arrow;
    arrow.moveTo(s * 0.45, s * 0.40);
    arrow.lineTo(s * 0.54, s * 0.50);
    arrow.lineTo(s * 0.45, s * 0.60);
    arrow.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xff, 0xff, 0xd0));
    p.drawPath(arrow);
    p.restore();
}

QImage MainIconImage(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the icon leaves its margin and corners unpainted.
    image.fill(Qt::transparent);
    QPainter p(&image);
    DrawMainIcon(p, side);
    p.end();
    return image;
}

QIcon MainIcon()
{
    QIcon icon;
    for (int side : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(MainIconImage(side)));
    return icon;
}

QPixmap AboutPicture()
{
    const int w = 165, h = 126;
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(0x10, 0x22, 0x50));
    sky.setColorAt(1, QColor(0x02, 0x08, 0x1c));
    p.fillRect(0, 0, w, h, sky);
    // A faint grid, like a scope's screen.
    p.setPen(QPen(QColor(0x30, 0x50, 0x90), 1));
    for (int x = 10; x < w; x += 20)
        p.drawLine(x, 0, x, h);
    for (int y = 13; y < h; y += 20)
        p.drawLine(0, y, w, y);
    DrawFramesToWave(p, 8, 70, 86, 158, 58, 30, QColor(0x7f, 0xd0, 0xff), QColor(0xff, 0xe0, 0x30), 2.5);
    QPainterPath arrow;
    arrow.moveTo(72, 48);
    arrow.lineTo(83, 58);
    arrow.lineTo(72, 68);
    arrow.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 0xd0));
    p.drawPath(arrow);
    // The icon in the corner and the two file kinds under the picture.
    p.save();
    // Puts the 32 pixel icon at x 6 to 38 and y 88 to 120, just left of the first caption at x 42.
    p.translate(6, h - 38);
    DrawMainIcon(p, 32);
    p.restore();
    QFont f;
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(14);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(0x7f, 0xd0, 0xff));
    p.drawText(QRectF(42, h - 36, 50, 30), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral(".TRK"));
    p.setPen(QColor(0xff, 0xe0, 0x30));
    p.drawText(QRectF(100, h - 36, 60, 30), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral(".WAV"));
    p.end();
    return QPixmap::fromImage(image);
}

} // namespace nax
