#pragma once

#include "ZuruvEri/FfmpegHandles.h"

#include <cstdint>

namespace ZuruvEri {

/// Scales an RGBA picture (as the player hands them out) to the size a screen shows it at, in the
/// screen's own layout: one 32-bit word a pixel, 0xAARRGGBB in the machine's byte order (what
/// Qt calls RGB32), so the screen copies it as it is instead of converting and scaling it while
/// it paints. Runs wholly on the caller's thread, with swscale's bilinear filter (an average
/// over every source pixel a target pixel covers when it shrinks). Keeps its swscale context
/// while the sizes stay the same; one thread at a time.
class DisplayScaler {
public:
    /// Writes `toWidth` × `toHeight` pixels into `to`, rows `toStride` bytes apart. Throws
    /// FfmpegError when swscale cannot.
    void scale(const std::uint8_t* rgba, int stride, int width, int height, std::uint8_t* to,
               int toStride, int toWidth, int toHeight);

private:
    SwsContextPtr context_;
    int width_ = 0;
    int height_ = 0;
    int toWidth_ = 0;
    int toHeight_ = 0;
};

} // namespace ZuruvEri
