/*
 * Computes window positions as plain rectangles and applies them to widgets. KeepWithin is the
 * base: PlaceBeside picks a side and KeepOnScreen measures a real window, then both pass their
 * frame through it. An invalid available rectangle, which AvailableGeometryOf returns when there
 * is no screen, means no limit.
 */
#include "app/Placement.h"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace nax {

QRect KeepWithin(const QRect& frame, const QRect& available)
{
    if (!available.isValid())
        return frame;
    // Shrinking comes first: once the size fits, a move away from one edge cannot push the
    // rectangle past the opposite one.
    QRect r(frame.topLeft(), frame.size().boundedTo(available.size()));
    if (r.right() > available.right())
        r.moveRight(available.right());
    if (r.bottom() > available.bottom())
        r.moveBottom(available.bottom());
    if (r.left() < available.left())
        r.moveLeft(available.left());
    if (r.top() < available.top())
        r.moveTop(available.top());
    return r;
}

QRect PlaceBeside(const QRect& anchor, const QSize& size, const QRect& available)
{
    const QSize s = available.isValid() ? size.boundedTo(available.size()) : size;
    QRect r(QPoint(0, anchor.top()), s);
    // QRect::right() is left + width - 1. With the anchor's right at 499 and a width of 300, the
    // window covers 500 to 799, and 499 + 300 is that last pixel.
    if (!available.isValid() || anchor.right() + s.width() <= available.right())
        r.moveLeft(anchor.right() + 1);
    else if (anchor.left() - s.width() >= available.left())
        r.moveRight(anchor.left() - 1);
    else
        r.moveCenter(anchor.center());
    return KeepWithin(r, available);
}

QRect AvailableGeometryOf(const QWidget* widget)
{
    QScreen* screen = nullptr;
    if (widget != nullptr)
        screen = widget->window()->screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

QMargins FrameMarginsOf(const QWidget* window, const QWidget* reference)
{
    for (const QWidget* w : {window, reference}) {
        // A window that is not visible may not have its frame yet, so the next candidate is
        // measured instead.
        if (w == nullptr || !w->isVisible())
            continue;
        const QRect frame = w->frameGeometry();
        const QRect client = w->geometry();
        QMargins m(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                   frame.bottom() - client.bottom());
        // Scaled, a frame of a device pixel or two is rounded away: count
        // one more pixel on every side.
        if (w->devicePixelRatioF() > 1.0)
            m += QMargins(1, 1, 1, 1);
        return m;
    }
    return QMargins();
}

bool KeepOnScreen(QWidget& window, const QRect& available)
{
    const QMargins m = FrameMarginsOf(&window, window.parentWidget());
    // For a top-level widget pos() includes the frame but size() does not, hence the margins added
    // here and taken off again before resize().
    const QRect frame(window.pos(), window.size().grownBy(m));
    const QRect kept = KeepWithin(frame, available);
    if (kept == frame)
        return false;
    if (kept.size() != frame.size())
        window.resize(kept.size().shrunkBy(m));
    window.move(kept.topLeft());
    return true;
}

} // namespace nax
