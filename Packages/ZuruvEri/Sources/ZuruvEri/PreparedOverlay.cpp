/*
 * Turns an overlay picture into limited-range luma, chroma and alpha planes once, then blends them
 * over any number of frames with integer arithmetic alone. The constructor goes from colours
 * multiplied by alpha, through stretching, to full-size luma and then half-size chroma, and notes
 * for each row the span that holds something. drawOver walks only those spans, keeping the share
 * of the frame that alpha leaves and adding the prepared value. It changes nothing in the object,
 * but the frame must have the size and format the planes were built for.
 */
#include "ZuruvEri/PreparedOverlay.h"

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace ZuruvEri {

namespace {

// Rounds to the nearest whole number before clamping, so 254.6 gives 255 and a slightly negative
// result gives 0 instead of wrapping.
std::uint8_t byte(double value)
{
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

/// (a · src + 127) / 255 without a division.
inline int scale255(int value, int alpha)
{
    // Exact at both ends: alpha 255 returns the value unchanged and alpha 0 returns 0, so
    // transparent pixels inside a span leave the frame as it was. In between it rounds: 200 at
    // alpha 128 is 25728, then (25728 + 100) >> 8 = 100.
    const int product = value * alpha + 128;
    return (product + (product >> 8)) >> 8;
}

} // namespace

PreparedOverlay::PreparedOverlay(const OverlayLayer& layer, int width, int height, int colorSpace)
    : width_(width), height_(height)
{
    if (layer.image.type() != CV_8UC4)
        throw FfmpegError("an overlay picture must be 8-bit BGRA");
    // Premultiplied first, so stretching does not bleed the colour of transparent pixels.
    cv::Mat premultiplied;
    // Assigning a cv::Mat shares its pixels, so this branch still points at the layer's own
    // picture, which must not be written to from here on.
    if (layer.premultiplied) {
        premultiplied = layer.image;
    } else {
        // Only the colours are multiplied, so the channel order does not matter.
        cv::cvtColor(layer.image, premultiplied, cv::COLOR_RGBA2mRGBA);
    }
    // Resizing happens only when the sizes differ, so OpenCV allocates new pixels for the result
    // and the shared source stays untouched.
    cv::Mat fitted = premultiplied;
    if (premultiplied.cols != width || premultiplied.rows != height)
        cv::resize(premultiplied, fitted, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);

    // Every matrix other than BT.709 gets the BT.601 weights.
    const bool bt709 = colorSpace == AVCOL_SPC_BT709;
    const double kr = bt709 ? 0.2126 : 0.299;
    const double kb = bt709 ? 0.0722 : 0.114;
    const double kg = 1 - kr - kb;

    const auto pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    luma_.assign(pixels, 0);
    alpha_.assign(pixels, 0);
    std::vector<float> blue(pixels, 0), red(pixels, 0); // alpha × chroma offset from 128
    rows_.assign(static_cast<size_t>(height), {});
    for (int y = 0; y < height; ++y) {
        const auto* row = fitted.ptr<cv::Vec4b>(y);
        Span& span = rows_[static_cast<size_t>(y)];
        // Starts beyond the last column so that the first visible pixel sets it through min. Gaps
        // between visible pixels stay inside the span.
        span.from = width;
        for (int x = 0; x < width; ++x) {
            const int a = row[x][3];
            if (a == 0)
                continue;
            span.from = std::min(span.from, x);
            span.to = x + 1;
            // Premultiplied components over 255 are a·r, a·g, a·b with a in 0…1.
            const double b = row[x][0] / 255.0, g = row[x][1] / 255.0, r = row[x][2] / 255.0;
            const double luminance = kr * r + kg * g + kb * b;
            const double alpha = a / 255.0;
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + x;
            // The offset 16 is scaled by alpha too, because the frame's share brings the rest of
            // it. Opaque white gives 16 + 219 = 235; white at alpha 128 gives 118, which over
            // black (16) blends to 8 + 118 = 126.
            luma_[i] = byte(16 * alpha + 219 * luminance);
            alpha_[i] = static_cast<std::uint8_t>(a);
            // Signed and unrounded until the 2×2 mean is taken. The divisor brings a pure opaque
            // colour to 112, so blue ends at 128 + 112 = 240.
            blue[i] = static_cast<float>(224 * (b - luminance) / (2 * (1 - kb)));
            red[i] = static_cast<float>(224 * (r - luminance) / (2 * (1 - kr)));
        }
        if (span.to == 0)
            span.from = 0;
    }

    // Odd sides round up: a width of 5 has 3 chroma columns, the last covering a single luma
    // column.
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    const auto chromaPixels = static_cast<size_t>(chromaWidth) * static_cast<size_t>(chromaHeight);
    chromaBlue_.assign(chromaPixels, 0);
    chromaRed_.assign(chromaPixels, 0);
    chromaAlpha_.assign(chromaPixels, 0);
    chromaRows_.assign(static_cast<size_t>(chromaHeight), {});
    for (int cy = 0; cy < chromaHeight; ++cy) {
        Span& span = chromaRows_[static_cast<size_t>(cy)];
        span.from = chromaWidth;
        for (int cx = 0; cx < chromaWidth; ++cx) {
            double alphaSum = 0, blueSum = 0, redSum = 0;
            int samples = 0;
            for (int y = 2 * cy; y < std::min(2 * cy + 2, height); ++y)
                for (int x = 2 * cx; x < std::min(2 * cx + 2, width); ++x) {
                    const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + x;
                    alphaSum += alpha_[i] / 255.0;
                    blueSum += blue[i];
                    redSum += red[i];
                    ++samples;
                }
            if (alphaSum == 0)
                continue;
            span.from = std::min(span.from, cx);
            span.to = cx + 1;
            // Transparent pixels count in the mean, and blocks cut by the edge divide by the
            // samples they have. One opaque blue pixel of four gives alpha 64 and U 32 + 28 = 60;
            // over neutral 128 that blends to 96 + 60 = 156.
            const double alpha = alphaSum / samples;
            const size_t c = static_cast<size_t>(cy) * static_cast<size_t>(chromaWidth) + cx;
            chromaAlpha_[c] = byte(alpha * 255);
            chromaBlue_[c] = byte(128 * alpha + blueSum / samples);
            chromaRed_[c] = byte(128 * alpha + redSum / samples);
        }
        if (span.to == 0)
            span.from = 0;
    }
}

void PreparedOverlay::drawOver(AVFrame& picture) const
{
    if (picture.format != AV_PIX_FMT_YUV420P || picture.width != width_ ||
        picture.height != height_)
        throw FfmpegError("an overlay drawn over a picture of another size or format");
    for (int y = 0; y < height_; ++y) {
        const Span& span = rows_[static_cast<size_t>(y)];
        // Rows are stepped by linesize, which may be wider than the picture because of padding.
        std::uint8_t* out = picture.data[0] + static_cast<std::ptrdiff_t>(y) * picture.linesize[0];
        const size_t base = static_cast<size_t>(y) * static_cast<size_t>(width_);
        // The sum is capped because a value above 255 would wrap round to a dark one in the byte.
        for (int x = span.from; x < span.to; ++x)
            out[x] = static_cast<std::uint8_t>(
                std::min(255, scale255(out[x], 255 - alpha_[base + x]) + luma_[base + x]));
    }
    // Must round as the constructor does, or the rows of the chroma planes would be read at the
    // wrong offsets.
    const int chromaWidth = (width_ + 1) / 2;
    for (size_t cy = 0; cy < chromaRows_.size(); ++cy) {
        const Span& span = chromaRows_[cy];
        std::uint8_t* u = picture.data[1] + static_cast<std::ptrdiff_t>(cy) * picture.linesize[1];
        std::uint8_t* v = picture.data[2] + static_cast<std::ptrdiff_t>(cy) * picture.linesize[2];
        const size_t base = cy * static_cast<size_t>(chromaWidth);
        for (int x = span.from; x < span.to; ++x) {
            const int keep = 255 - chromaAlpha_[base + x];
            u[x] = static_cast<std::uint8_t>(
                std::min(255, scale255(u[x], keep) + chromaBlue_[base + x]));
            v[x] = static_cast<std::uint8_t>(
                std::min(255, scale255(v[x], keep) + chromaRed_[base + x]));
        }
    }
}

} // namespace ZuruvEri
