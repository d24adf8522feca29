/*
 * Compares two grey frames byte by byte and lists the pixels that changed by more than a
 * threshold, keeping no state between calls.
 */
#include "ZuruvEri/MotionMask.h"

#include <algorithm>
#include <cstdlib>

namespace ZuruvEri::MotionMask {

std::vector<SwingModel::MovedPoint> moved(const std::vector<std::uint8_t>& previous,
                                          const std::vector<std::uint8_t>& current,
                                          std::int64_t width, std::int64_t height,
                                          std::int64_t threshold)
{
    std::vector<SwingModel::MovedPoint> points;
    if (width <= 0 || height <= 0)
        return points;
    const auto available = static_cast<std::int64_t>(std::min(previous.size(), current.size()));
    // For 4 × 3 pixels and 11 bytes, 11 / 3 is 3 and 4 > 3, so the result is empty.
    if (width > available / height) // also keeps width × height from overflowing
        return points;
    const auto n = static_cast<std::size_t>(width * height);
    // Reserves room for one pixel in a hundred; more motion only makes the vector grow.
    points.reserve(n / 100);
    const double w = static_cast<double>(width);
    const double h = static_cast<double>(height);
    std::size_t i = 0;
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x, ++i) {
            const int change =
                std::abs(static_cast<int>(current[i]) - static_cast<int>(previous[i]));
            // With threshold 30 a change of 30 is dropped and 31 gives magnitude 31 / 255, about
            // 0.12.
            if (change > threshold)
                points.push_back(
                    {{(static_cast<double>(x) + 0.5) / w, (static_cast<double>(y) + 0.5) / h},
                     change / 255.0});
        }
    }
    return points;
}

} // namespace ZuruvEri::MotionMask
