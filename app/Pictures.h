// The program's pictures, drawn rather than stored: the application icon
// (coded frames on the left turning into a wave on the right) and the
// About box's picture.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

class QPainter;

namespace nax {

// Draws the icon into a square of side pixels at the painter's origin.
void DrawMainIcon(QPainter& painter, int side);
// The icon as an image of side x side pixels, transparent around it.
QImage MainIconImage(int side);
// MAINICON: the icon in the sizes a desktop asks for.
QIcon MainIcon();
// The About box's picture, 165 x 126 pixels.
QPixmap AboutPicture();

} // namespace nax
