#pragma once

#include "ZuruvEri/OverlayLayer.h"

#include <cstdint>
#include <vector>

struct AVFrame;

namespace ZuruvEri {

/// An overlay picture converted once into the form it is burned into 8-bit YUV 4:2:0
/// pictures with: alpha-multiplied luma and chroma planes at the picture's size and matrix,
/// and the span of each row that is not transparent, so blending a frame touches only what
/// is drawn. Source-over compositing in YUV gives the same result as in RGB, because the
/// conversion between them is affine.
class PreparedOverlay {
public:
    /// `colorSpace` is FFmpeg's AVColorSpace of the pictures (BT.709 or BT.601 matrices;
    /// limited range).
    PreparedOverlay(const OverlayLayer& layer, int width, int height, int colorSpace);

    /// Draws the overlay over `picture` (AV_PIX_FMT_YUV420P, the prepared size, writable).
    void drawOver(AVFrame& picture) const;

private:
    struct Span {
        int from = 0;
        int to = 0; // exclusive; from == to: nothing drawn in this row
    };
    int width_;
    int height_;
    std::vector<std::uint8_t> luma_;        // alpha × Y
    std::vector<std::uint8_t> alpha_;       // 0…255
    std::vector<std::uint8_t> chromaBlue_;  // mean alpha × U over each 2×2 block
    std::vector<std::uint8_t> chromaRed_;   // mean alpha × V
    std::vector<std::uint8_t> chromaAlpha_; // mean alpha over each 2×2 block
    std::vector<Span> rows_;
    std::vector<Span> chromaRows_;
};

} // namespace ZuruvEri
