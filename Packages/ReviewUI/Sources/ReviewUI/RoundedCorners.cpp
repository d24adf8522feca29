/*
 * Rounds the corners of an image by scaling its edge pixels directly, and builds plain rounded
 * faces on top of that.
 */
#include "ReviewUI/RoundedCorners.h"

#include <algorithm>
#include <cmath>

namespace ReviewUI {

// Expects 32-bit premultiplied pixels, since all four channels are scaled alike. A radius of 0 or
// less leaves the picture unchanged.
QImage cutCorners(QImage picture, qreal radius)
{
    const int w = picture.width();
    const int h = picture.height();
    // Capped at half of each side, so the four mirrored positions never meet and no pixel is
    // scaled twice.
    const int r = std::min({static_cast<int>(std::ceil(radius)), w / 2, h / 2});
    for (int y = 0; y < r; ++y)
        for (int x = 0; x < r; ++x) {
            // The distance of the pixel's centre from the corner circle's centre.
            const qreal dx = radius - (x + 0.5);
            const qreal dy = radius - (y + 0.5);
            // With radius 4, pixel (1, 0) lies 4.30 from the centre and keeps about 0.20; pixel
            // (0, 0) lies 4.95 away and is cleared.
            const qreal coverage = std::clamp(radius - std::hypot(dx, dy) + 0.5, 0.0, 1.0);
            if (coverage >= 1)
                continue;
            for (const QPoint at : {QPoint(x, y), QPoint(w - 1 - x, y), QPoint(x, h - 1 - y),
                                    QPoint(w - 1 - x, h - 1 - y)}) {
                auto* pixel = reinterpret_cast<QRgb*>(picture.scanLine(at.y())) + at.x();
                const QRgb c = *pixel;
                const auto part = [&](int v) {
                    return static_cast<int>(std::lround(v * coverage));
                };
                *pixel = qRgba(part(qRed(c)), part(qGreen(c)), part(qBlue(c)), part(qAlpha(c)));
            }
        }
    return picture;
}

QImage roundedFace(QSize points, qreal scale, QColor colour, qreal radius)
{
    QImage face(points * scale, QImage::Format_ARGB32_Premultiplied);
    if (face.isNull())
        return {};
    // Filled as a block of pixels, not painted: no span of it goes through Qt's painter.
    face.fill(qPremultiply(colour.rgba()));
    // The radius is in points like the size, so it is scaled to pixels too.
    face = cutCorners(std::move(face), radius * scale);
    face.setDevicePixelRatio(scale);
    return face;
}

} // namespace ReviewUI
