/*
 * Converts and resizes one picture per call through a cached swscale context. The context is
 * rebuilt when any of the four sizes differs from the last call; strides may change freely, as
 * they are passed with each picture.
 */
#include "ZuruvEri/DisplayScaler.h"

#include "ZuruvEri/FfmpegError.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace ZuruvEri {

void DisplayScaler::scale(const std::uint8_t* rgba, int stride, int width, int height,
                          std::uint8_t* to, int toStride, int toWidth, int toHeight)
{
    if (!context_ || width_ != width || height_ != height || toWidth_ != toWidth ||
        toHeight_ != toHeight) {
        // AV_PIX_FMT_RGB32 is FFmpeg's name for the native-endian 0xAARRGGBB word.
        context_.reset(sws_getContext(width, height, AV_PIX_FMT_RGBA, toWidth, toHeight,
                                      AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!context_)
            throw FfmpegError("setting up the picture scaling");
        // Sizes are recorded only once a context exists. After a failed set-up the context is
        // null, so the next call tries again.
        width_ = width;
        height_ = height;
        toWidth_ = toWidth;
        toHeight_ = toHeight;
    }
    // Both formats are packed, so only the first plane is used.
    const std::uint8_t* const from[4] = {rgba, nullptr, nullptr, nullptr};
    const int fromStrides[4] = {stride, 0, 0, 0};
    std::uint8_t* const into[4] = {to, nullptr, nullptr, nullptr};
    const int intoStrides[4] = {toStride, 0, 0, 0};
    checkFfmpeg(sws_scale(context_.get(), from, fromStrides, 0, height, into, intoStrides),
                "scaling a picture");
}

} // namespace ZuruvEri
