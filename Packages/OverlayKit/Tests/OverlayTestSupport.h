/*
 * Gives the overlay tests their canvases, pixel probes and sample annotations. A test paints on a
 * transparent image, directly or through `drawn`, and then asks about single pixels or regions;
 * the clear start lets an alpha of 0 stand for an untouched pixel. `hasColor` and `alphaAt` expect
 * coordinates inside the image, while the region functions skip whatever lies outside it.
 * Functions are `inline` or templates, so that several test files can include them in one program.
 */
#pragma once

// Pictures to draw on and the means to read them back.

#include "OverlayKit/OverlayItem.h"
#include "SwingModel/Annotation.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace OverlayTestSupport {

inline QImage transparentCanvas(int width, int height)
{
    // A new QImage holds whatever was in its memory, so the fill is needed for the probes to mean
    // anything.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

/// Paints `overlay` (anything with `paint(QPainter&, const QRectF&)`) over the whole canvas.
template <class Overlay> QImage drawn(const Overlay& overlay, int width, int height)
{
    QImage image = transparentCanvas(width, height);
    QPainter painter(&image);
    overlay.paint(painter, QRectF(0, 0, width, height));
    // The painter must let go of the image before it is handed back.
    painter.end();
    return image;
}

/// Whether the pixel has the colour, its opacity included, within `tolerance` per channel.
inline testing::AssertionResult hasColor(const QImage& image, int x, int y, const QColor& expected,
                                         int tolerance = 6)
{
    // `pixelColor` undoes the premultiplication, which loses precision at low opacity: at alpha
    // 10, one stored step is about 25 in the returned colour. The tolerance takes up small errors
    // of this sort, but nearly clear pixels need a wider one.
    const QColor actual = image.pixelColor(x, y);
    const bool near = std::abs(actual.red() - expected.red()) <= tolerance &&
                      std::abs(actual.green() - expected.green()) <= tolerance &&
                      std::abs(actual.blue() - expected.blue()) <= tolerance &&
                      std::abs(actual.alpha() - expected.alpha()) <= tolerance;
    if (near)
        return testing::AssertionSuccess();
    // Returning a result with a message instead of a bool lets EXPECT_TRUE print the colours found
    // and expected.
    return testing::AssertionFailure()
           << "pixel (" << x << ", " << y << ") is rgba(" << actual.red() << ", " << actual.green()
           << ", " << actual.blue() << ", " << actual.alpha() << "), expected rgba("
           << expected.red() << ", " << expected.green() << ", " << expected.blue() << ", "
           << expected.alpha() << ")";
}

inline int alphaAt(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y).alpha();
}

/// Whether any pixel of the region is drawn in `color` at full opacity (for glyphs, whose
/// exact pixels depend on the font's shapes).
inline bool regionHasOpaque(const QImage& image, const QRect& region, const QColor& color)
{
    // `bottom()` and `right()` of a QRect are the last row and column inside it, so `<=` is right
    // here.
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) {
            if (!image.rect().contains(x, y))
                continue;
            const QColor c = image.pixelColor(x, y);
            // Edge pixels of glyphs are blended and do not count; one fully covered pixel within 2
            // per channel is enough.
            if (c.alpha() == 255 && std::abs(c.red() - color.red()) <= 2 &&
                std::abs(c.green() - color.green()) <= 2 && std::abs(c.blue() - color.blue()) <= 2)
                return true;
        }
    return false;
}

// Also true for a region that is empty or wholly outside the image, so a mistyped region would
// pass unnoticed.
inline bool regionIsEmpty(const QImage& image, const QRect& region)
{
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (image.rect().contains(x, y) && image.pixelColor(x, y).alpha() != 0)
                return false;
    return true;
}

// Defaults to a solid, opaque red stroke of width 4 that shows on every frame, so a test names
// only what it is about.
inline SwingModel::Annotation
annotation(std::string id, SwingModel::Annotation::Kind kind,
           std::vector<SwingModel::NormalizedPoint> points, std::string color = "#FF0000FF",
           double width = 4,
           SwingModel::Annotation::Binding binding = SwingModel::Annotation::Binding::all())
{
    SwingModel::Annotation a;
    a.id = std::move(id);
    a.kind = kind;
    a.points = std::move(points);
    a.style = {std::move(color), width, std::nullopt};
    a.binding = binding;
    a.opacity = 1;
    return a;
}

// Picks the items of one type out of the mixed list as copies, in their painting order. `get_if`
// gives null for an item of another type, which is then left out.
template <class T> std::vector<T> itemsOf(const std::vector<OverlayKit::OverlayItem>& items)
{
    std::vector<T> out;
    for (const auto& item : items)
        if (const auto* t = std::get_if<T>(&item))
            out.push_back(*t);
    return out;
}

} // namespace OverlayTestSupport
