/*
 * Groups consecutive frames that show the same annotations into runs and renders one picture per
 * run. `layers` compares each frame's visibility with that of the run before it and hands a
 * finished run to `render`, which draws through `AnnotationOverlay`. No state is kept between
 * calls.
 */
#include "OverlayKit/AnnotationRasterizer.h"

#include "OverlayKit/AnnotationOverlay.h"

#include <QPainter>

#include <cmath>

namespace OverlayKit::AnnotationRasterizer {

using SwingModel::Annotation;

namespace {

/// Which annotations show at a frame, by their place in the list. Comparing places rather than
/// identifiers keeps two annotations that happen to share an identifier apart: each run's
/// picture shows exactly what each of its frames shows.
std::vector<std::size_t> visibilityKey(std::span<const Annotation> annotations, std::int64_t frame)
{
    std::vector<std::size_t> key;
    for (std::size_t i = 0; i < annotations.size(); ++i)
        if (annotations[i].binding.covers(frame))
            key.push_back(i);
    return key;
}

QImage render(std::span<const Annotation> annotations, std::int64_t frame, int width, int height,
              double aspectRatio)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // An image that cannot be allocated is null; it goes back unpainted and `layers` drops the
    // run.
    if (image.isNull())
        return image;
    // A new QImage holds uninitialised bytes, so they are cleared before anything is blended over
    // them.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    AnnotationOverlay{annotations, frame, aspectRatio, std::nullopt, false}.paint(
        painter, QRectF(0, 0, width, height));
    painter.end();
    return image;
}

} // namespace

QSizeF pixelSize(const SwingModel::DisplaySize& of, std::optional<std::int64_t> maxShortEdge)
{
    const auto width = static_cast<double>(of.width());
    const auto height = static_cast<double>(of.height());
    if (!maxShortEdge)
        return {width, height};
    // 1920 × 1080 with a cap of 720 gives a factor of 2/3 and so 1280 × 720. Sides are made even
    // at factor 1 too: under a cap of 2000, 1081 becomes 1082.
    const double factor =
        std::min(1.0, static_cast<double>(*maxShortEdge) / std::min(width, height));
    const auto even = [factor](double side) { return 2 * std::round(side * factor * 0.5); };
    return {even(width), even(height)};
}

std::vector<RasterLayer> layers(std::span<const Annotation> annotations,
                                SwingModel::ClosedRange<std::int64_t> frameRange,
                                const QSizeF& pixelSize, double aspectRatio)
{
    std::vector<RasterLayer> result;
    const double widthPixels = std::round(pixelSize.width());
    const double heightPixels = std::round(pixelSize.height());
    // `!(x > 0)` refuses NaN as well, and the upper limit comes before the casts, which are
    // undefined for values an int cannot hold.
    if (annotations.empty() || !(widthPixels > 0) || !(heightPixels > 0) ||
        widthPixels > INT32_MAX || heightPixels > INT32_MAX ||
        frameRange.upperBound < frameRange.lowerBound)
        return result;
    const int width = static_cast<int>(widthPixels);
    const int height = static_cast<int>(heightPixels);

    const auto close = [&](std::int64_t from, std::int64_t to,
                           const std::vector<std::size_t>& key) {
        if (key.empty())
            return;
        QImage image = render(annotations, from, width, height, aspectRatio);
        if (!image.isNull())
            result.push_back({{from, to}, std::move(image)});
    };

    // For frames 0 to 4 and one annotation covering 2 and 3, the empty run 0–1 is skipped, 2–3
    // gets a picture, and 4–4 is closed after the loop.
    std::int64_t runStart = frameRange.lowerBound;
    auto runKey = visibilityKey(annotations, runStart);
    for (std::int64_t frame = frameRange.lowerBound; frame < frameRange.upperBound;) {
        // Stepping only while below the upper bound keeps even the largest 64-bit frame from
        // overflowing.
        ++frame;
        auto key = visibilityKey(annotations, frame);
        if (key != runKey) {
            close(runStart, frame - 1, runKey);
            runStart = frame;
            runKey = std::move(key);
        }
    }
    close(runStart, frameRange.upperBound, runKey);
    return result;
}

} // namespace OverlayKit::AnnotationRasterizer
