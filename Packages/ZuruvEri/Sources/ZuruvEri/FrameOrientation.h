#pragma once

#include "ZuruvEri/FfmpegHandles.h"

#include <array>
#include <cstdint>

struct AVStream;
struct AVFrame;

namespace ZuruvEri {

/// How a stored picture is turned to be shown upright: the display matrix of its stream
/// reduced to a quarter-turn and mirror (each of a, b, c, d is −1, 0 or 1).
///
/// The matrix maps a stored point (x, y) to the shown point (a·x + c·y, b·x + d·y), the
/// convention of the movie track header and of FFmpeg's display matrix side data.
struct FrameOrientation {
    int a = 1;
    int b = 0;
    int c = 0;
    int d = 1;

    /// The stream's display matrix, identity when it has none or one that is not a quarter
    /// turn or mirror.
    static FrameOrientation of(const AVStream& stream);
    static FrameOrientation fromDisplayMatrix(const std::int32_t* matrix);

    bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1; }
    /// A quarter turn: the shown width is the stored height.
    bool swapsSides() const { return a == 0; }

    bool operator==(const FrameOrientation&) const = default;
};

/// The stream's display transform as the six numbers a, b, c, d, tx, ty (identity when the
/// stream has no display matrix), scale factors kept as stored.
std::array<double, 6> displayTransform(const AVStream& stream);

/// The display matrix (FFmpeg's 3×3 layout, 16.16 fixed point) of the six numbers a, b, c, d,
/// tx, ty: the inverse of `displayTransform`.
std::array<std::int32_t, 9> displayMatrix(const std::array<double, 6>& transform);

/// The frame turned upright. Works on every planar or packed format whose chroma is
/// subsampled equally in both directions when the turn swaps the sides (so not 4:2:2);
/// throws FfmpegError otherwise. The identity returns a new reference to the same buffers.
FramePtr orientFrame(const AVFrame& frame, const FrameOrientation& orientation);

} // namespace ZuruvEri
