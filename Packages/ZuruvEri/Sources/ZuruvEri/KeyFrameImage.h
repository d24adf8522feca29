#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>

namespace ZuruvEri {

/// One still of a swing at its key positions, as the key-frame sheet shows it.
struct KeyFrameImage {
    /// Counted from the swing's first frame; identifies the still.
    std::int64_t frame = 0;
    /// The positions' titles joined by " · ".
    std::string title;
    /// The positions' names in upper case joined by "/", e.g. "P5/P6".
    std::string label;
    /// Upright 8-bit BGR, at most 1024 pixels high.
    cv::Mat image;
};

} // namespace ZuruvEri
