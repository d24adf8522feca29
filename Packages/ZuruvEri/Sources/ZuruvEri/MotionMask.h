#pragma once

#include "SwingModel/MovedPoint.h"

#include <cstdint>
#include <vector>

namespace ZuruvEri {

/// The pixels that changed between two consecutive 8-bit grey frames. A frame buffer holds one
/// byte per pixel, row after row from the top, exactly width bytes per row.
namespace MotionMask {

/// A change of more than this many grey levels (of 255) counts as motion.
constexpr int defaultThreshold = 30;

/// Every pixel whose grey level changed by more than `threshold` (strictly), in row-major
/// order, as its centre in normalised frame coordinates (origin top left) with the change / 255
/// as magnitude. Empty when a side is not positive or a buffer is shorter than width × height.
std::vector<SwingModel::MovedPoint> moved(const std::vector<std::uint8_t>& previous,
                                          const std::vector<std::uint8_t>& current,
                                          std::int64_t width, std::int64_t height,
                                          std::int64_t threshold);

} // namespace MotionMask

} // namespace ZuruvEri
