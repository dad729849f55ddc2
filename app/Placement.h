// Where the program's windows go on the screen: beside the main window, and
// always within the screen that shows the main window, whatever the scale.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace nax {

// A rectangle moved, and first shrunk where it is larger, so that it lies
// within available.
QRect KeepWithin(const QRect& frame, const QRect& available);

// A window of the given frame size beside the anchor's frame: on the right
// when it fits there, else on the left, else centred over the anchor; top
// edges aligned; kept within available.
QRect PlaceBeside(const QRect& anchor, const QSize& size, const QRect& available);

// The available area of the screen that shows the widget's window (the
// primary screen when it has none).
QRect AvailableGeometryOf(const QWidget* widget);

// The window frame around a top-level widget's client area; while the
// window has never been shown, the frame of reference's (or nothing).
QMargins FrameMarginsOf(const QWidget* window, const QWidget* reference = nullptr);

// Moves a top-level widget, shrinking it first where needed, so that its
// frame lies within available. Returns whether it had to move or shrink.
bool KeepOnScreen(QWidget& window, const QRect& available);

} // namespace nax
