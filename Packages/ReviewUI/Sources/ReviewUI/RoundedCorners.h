#pragma once

#include <QColor>
#include <QImage>
#include <QSize>

namespace ReviewUI {

/// `picture` (premultiplied, 32 bits a pixel) with its corners rounded off at `radius` pixels:
/// each corner pixel keeps the part of it inside the rounded rectangle, antialiased. Done pixel
/// by pixel on the calling thread: Qt's painter would split an antialiased fill of a tall shape
/// over its shared threads and wait for them.
QImage cutCorners(QImage picture, qreal radius);

/// A rounded rectangle of `colour` (translucent or not), `points` large at `scale` device pixels a
/// point, corners of `radius` points: a face painted as it is, so that painting it never waits
/// for Qt's shared threads.
QImage roundedFace(QSize points, qreal scale, QColor colour, qreal radius);

} // namespace ReviewUI
