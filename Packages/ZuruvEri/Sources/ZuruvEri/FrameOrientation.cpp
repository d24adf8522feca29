/*
 * Turns a decoded picture upright according to the display matrix its stream carries. The matrix
 * is first reduced to four signs, which pick one of the quarter turns or mirrors; the frame is
 * then copied plane by plane, pixel by pixel, into a new frame whose sides are swapped if need be.
 * Apart from that, two functions convert the matrix to six plain numbers and back, keeping scale
 * and shift.
 */
#include "ZuruvEri/FrameOrientation.h"

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ZuruvEri {

namespace {

// The pointer returned belongs to the stream and is valid only as long as its side data. Data too
// short for nine entries counts as no matrix.
const std::int32_t* displayMatrixOf(const AVStream& stream)
{
    size_t size = 0;
    const std::uint8_t* data = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(std::int32_t))
        return nullptr;
    return reinterpret_cast<const std::int32_t*>(data);
}

// Drops the size and keeps the direction, so a scaled matrix still reads as a plain turn. The
// threshold absorbs fixed-point residue: a stored 10 is about 0.00015 and becomes 0.
int unitSign(double v)
{
    if (std::fabs(v) < 1e-3)
        return 0;
    return v > 0 ? 1 : -1;
}

template <size_t Step>
void turnPlane(const std::uint8_t* src, int srcStride, std::uint8_t* dst, int dstStride, int width,
               int height, const FrameOrientation& o)
{
    // Shown position of stored (x, y) is (a·x + c·y, b·x + d·y), shifted to start at 0.
    const int offX = std::min(0, o.a * (width - 1)) + std::min(0, o.c * (height - 1));
    const int offY = std::min(0, o.b * (width - 1)) + std::min(0, o.d * (height - 1));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = src + static_cast<std::ptrdiff_t>(y) * srcStride;
        // With a=0, b=1, c=-1, d=0 and a height of 1080, offX is -1079: stored row 0 lands in
        // shown column 1079 and row 1079 in column 0.
        int dx = o.c * y - offX;
        int dy = o.d * y - offY;
        for (int x = 0; x < width; ++x) {
            std::memcpy(dst + static_cast<std::ptrdiff_t>(dy) * dstStride +
                            static_cast<std::ptrdiff_t>(dx) * Step,
                        row + static_cast<std::ptrdiff_t>(x) * Step, Step);
            dx += o.a;
            dy += o.b;
        }
    }
}

void turnPlane(size_t step, const std::uint8_t* src, int srcStride, std::uint8_t* dst,
               int dstStride, int width, int height, const FrameOrientation& o)
{
    switch (step) {
    case 1:
        return turnPlane<1>(src, srcStride, dst, dstStride, width, height, o);
    case 2:
        return turnPlane<2>(src, srcStride, dst, dstStride, width, height, o);
    case 3:
        return turnPlane<3>(src, srcStride, dst, dstStride, width, height, o);
    case 4:
        return turnPlane<4>(src, srcStride, dst, dstStride, width, height, o);
    case 6:
        return turnPlane<6>(src, srcStride, dst, dstStride, width, height, o);
    case 8:
        return turnPlane<8>(src, srcStride, dst, dstStride, width, height, o);
    default:
        throw FfmpegError("turning a frame upright: unsupported pixel layout");
    }
}

} // namespace

FrameOrientation FrameOrientation::fromDisplayMatrix(const std::int32_t* m)
{
    if (!m)
        return {};
    const double scale = 1.0 / 65536.0;
    FrameOrientation o{unitSign(m[0] * scale), unitSign(m[1] * scale), unitSign(m[3] * scale),
                       unitSign(m[4] * scale)};
    // At most one of the two can hold. A 45° turn has four non-zero signs, fits neither and falls
    // back to the identity.
    const bool straight = o.b == 0 && o.c == 0 && o.a != 0 && o.d != 0;
    const bool turned = o.a == 0 && o.d == 0 && o.b != 0 && o.c != 0;
    if (!straight && !turned)
        return {};
    return o;
}

FrameOrientation FrameOrientation::of(const AVStream& stream)
{
    return fromDisplayMatrix(displayMatrixOf(stream));
}

std::array<double, 6> displayTransform(const AVStream& stream)
{
    const std::int32_t* m = displayMatrixOf(stream);
    if (!m)
        return {1, 0, 0, 1, 0, 0};
    const double s = 1.0 / 65536.0;
    return {m[0] * s, m[1] * s, m[3] * s, m[4] * s, m[6] * s, m[7] * s};
}

std::array<std::int32_t, 9> displayMatrix(const std::array<double, 6>& t)
{
    const auto fixed = [](double v) {
        const double scaled = std::round(v * 65536.0);
        // Clamped before the cast, as converting a double outside the range of the integer is
        // undefined.
        return static_cast<std::int32_t>(std::clamp(scaled, -2147483648.0, 2147483647.0));
    };
    // The last entry is 1.0 in 2.30 fixed point, unlike the 16.16 entries around it.
    return {fixed(t[0]), fixed(t[1]), 0,           fixed(t[2]), fixed(t[3]),
            0,           fixed(t[4]), fixed(t[5]), 1 << 30};
}

FramePtr orientFrame(const AVFrame& frame, const FrameOrientation& o)
{
    if (o.isIdentity())
        return cloneFrame(frame);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    if (!desc ||
        (desc->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL)))
        throw FfmpegError("turning a frame upright: unsupported pixel format");
    // In 4:2:2 a 1920×1080 picture has 960×1080 chroma, which turns into 1080×960, but the turned
    // frame's chroma planes are 540×1920.
    if (o.swapsSides() && desc->log2_chroma_w != desc->log2_chroma_h)
        throw FfmpegError("turning a frame upright: unequal chroma subsampling");

    const int width = o.swapsSides() ? frame.height : frame.width;
    const int height = o.swapsSides() ? frame.width : frame.height;
    FramePtr out = makeFrame(frame.format, width, height);
    checkFfmpeg(av_frame_copy_props(out.get(), &frame), "copying frame properties");

    const bool rgb = desc->flags & AV_PIX_FMT_FLAG_RGB;
    // Bytes from one pixel to the next in each plane; 0 marks an unused plane. In NV12 the second
    // plane gets 2, so each chroma pair moves as one.
    size_t steps[4] = {0, 0, 0, 0};
    bool chroma[4] = {false, false, false, false};
    for (int i = 0; i < desc->nb_components; ++i) {
        const AVComponentDescriptor& comp = desc->comp[i];
        steps[comp.plane] = std::max(steps[comp.plane], static_cast<size_t>(comp.step));
        if (!rgb && (i == 1 || i == 2))
            chroma[comp.plane] = true;
    }
    for (int p = 0; p < 4; ++p) {
        if (steps[p] == 0)
            continue;
        // Rounded up, so an odd side keeps its last chroma sample: 1081 halves to 541.
        const int pw = chroma[p] ? AV_CEIL_RSHIFT(frame.width, desc->log2_chroma_w) : frame.width;
        const int ph = chroma[p] ? AV_CEIL_RSHIFT(frame.height, desc->log2_chroma_h) : frame.height;
        turnPlane(steps[p], frame.data[p], frame.linesize[p], out->data[p], out->linesize[p], pw,
                  ph, o);
    }
    return out;
}

} // namespace ZuruvEri
