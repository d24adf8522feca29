#pragma once

#include "SwingModel/CodingDeclarations.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace ZuruvEri {

/// A picture of the user's drawings to burn into the exported frames of a range of the swing.
struct OverlayLayer {
    /// Swing frames (0 is the swing's first frame) on which the picture shows.
    SwingModel::ClosedRange<std::int64_t> range;
    /// 8-bit BGRA (CV_8UC4), transparent where nothing is drawn; stretched over the whole
    /// output frame (the rasteriser renders it at the output size).
    cv::Mat image;
    /// Whether the colours are already multiplied by their alpha (as painting libraries keep
    /// them) or straight.
    bool premultiplied = false;

    /// The layer whose picture shows on `frame`: the last one in `layers` whose range holds
    /// it, so a later layer wins where ranges overlap; nothing when none does.
    static const OverlayLayer* imageFor(std::int64_t frame,
                                        const std::vector<OverlayLayer>& layers);
};

} // namespace ZuruvEri
