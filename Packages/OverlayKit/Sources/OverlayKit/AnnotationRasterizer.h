#pragma once

#include "SwingModel/Annotation.h"
#include "SwingModel/CodingDeclarations.h"
#include "SwingModel/DisplaySize.h"

#include <QImage>
#include <QSizeF>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace OverlayKit {

/// The drawings of a stretch of frames, as one picture to burn into each of them.
struct RasterLayer {
    /// Swing frames (0 is the swing's first frame), both ends included.
    SwingModel::ClosedRange<std::int64_t> range;
    /// At the export's pixel size, `QImage::Format_ARGB32_Premultiplied`, transparent where
    /// nothing is drawn. Its bytes are blue, green, red, alpha on this little-endian machine:
    /// the clip exporter's 8-bit BGRA with premultiplied colours, taken over without conversion.
    QImage image;
};

/// Turns a swing's annotations into the pictures that clip export burns into the movie: one
/// per run of consecutive frames that show the same annotations, rendered once. Pure
/// functions; they need a QGuiApplication (for fonts) but may run on any thread.
namespace AnnotationRasterizer {

/// The pixel size of the exported frames: the display size, scaled down (never up) so its
/// short side is at most `maxShortEdge`, each side then rounded to the nearest even number
/// (halves away from zero). Without a cap the display size unchanged.
QSizeF pixelSize(const SwingModel::DisplaySize& of, std::optional<std::int64_t> maxShortEdge);

/// One layer per run of frames of `frameRange` on which the same annotations are visible and at
/// least one is, in frame order, each rendered at its run's first frame without handles. Nothing
/// for an empty list or a size without pixels; a run whose picture cannot be made (too large to
/// hold) is left out. Pinned stills take part in the runs but draw nothing.
std::vector<RasterLayer> layers(std::span<const SwingModel::Annotation> annotations,
                                SwingModel::ClosedRange<std::int64_t> frameRange,
                                const QSizeF& pixelSize, double aspectRatio);

} // namespace AnnotationRasterizer

} // namespace OverlayKit
