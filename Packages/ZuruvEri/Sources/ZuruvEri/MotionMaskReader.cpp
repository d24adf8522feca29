/*
 * Decodes a movie one picture ahead and passes the pixels that moved between neighbouring frames
 * to a callback. read() drives it: the read pool decodes into two pictures in turn, while the
 * calling thread makes the finished one upright grey through LumaConverter and lets Sequence
 * compare it with the frame before. FFmpeg errors while frames are fetched or converted become
 * MaskError, whereas errors from the callback pass through unchanged.
 */
#include "ZuruvEri/MotionMaskReader.h"

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FfmpegError.h"
#include "ZuruvEri/FrameOrientation.h"
#include "ZuruvEri/MediaInput.h"
#include "ZuruvEri/MediaJobGate.h"
#include "ZuruvEri/MediaReadPool.h"
#include "ZuruvEri/MotionMask.h"
#include "ZuruvEri/StreamDecoder.h"

#include "SwingModel/Cancellation.h"

#include <cstring>

namespace ZuruvEri {

namespace {

/// Whether the first plane of the format is already the 8-bit luma, one byte per pixel.
bool hasLumaPlane(int format)
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    // The flags rule out formats whose first bytes are not brightness, such as palette indexes, or
    // not reachable in memory, such as hardware surfaces.
    if (!desc || desc->nb_components < 1 ||
        (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL |
                        AV_PIX_FMT_FLAG_BITSTREAM)))
        return false;
    const AVComponentDescriptor& luma = desc->comp[0];
    // Planar 8-bit YUV and NV12 pass; 10-bit formats fail on depth, and packed YUYV fails on step,
    // as its luma bytes are two apart.
    return luma.plane == 0 && luma.depth == 8 && luma.step == 1 && luma.shift == 0;
}

/// Turns decoded pictures into upright luma buffers, width bytes per row.
class LumaConverter {
public:
    explicit LumaConverter(FrameOrientation orientation) : orientation_(orientation) {}

    std::vector<std::uint8_t> convert(const AVFrame& decoded, std::int64_t& width,
                                      std::int64_t& height)
    {
        FramePtr grey = makeFrame(AV_PIX_FMT_GRAY8, decoded.width, decoded.height);
        if (hasLumaPlane(decoded.format)) {
            av_image_copy_plane(grey->data[0], grey->linesize[0], decoded.data[0],
                                decoded.linesize[0], decoded.width, decoded.height);
        } else {
            // The scaler is kept from picture to picture and rebuilt only when the format or size
            // changes. It converts the format alone, source and target being the same size.
            if (!sws_ || format_ != decoded.format || width_ != decoded.width ||
                height_ != decoded.height) {
                sws_.reset(sws_getContext(decoded.width, decoded.height,
                                          static_cast<AVPixelFormat>(decoded.format), decoded.width,
                                          decoded.height, AV_PIX_FMT_GRAY8, SWS_POINT, nullptr,
                                          nullptr, nullptr));
                if (!sws_)
                    throw FfmpegError("setting up the picture conversion");
                format_ = decoded.format;
                width_ = decoded.width;
                height_ = decoded.height;
            }
            checkFfmpeg(sws_scale(sws_.get(), decoded.data, decoded.linesize, 0, decoded.height,
                                  grey->data, grey->linesize),
                        "converting a picture");
        }
        // The size reported to the caller is that of the upright picture, since a quarter turn
        // swaps width and height.
        const FramePtr upright = orientFrame(*grey, orientation_);
        width = upright->width;
        height = upright->height;
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height));
        // Copied row by row because linesize may include padding after the pixels, while
        // MotionMask::moved expects rows packed without gaps.
        for (std::int64_t y = 0; y < height; ++y)
            std::memcpy(pixels.data() + y * width, upright->data[0] + y * upright->linesize[0],
                        static_cast<std::size_t>(width));
        return pixels;
    }

private:
    FrameOrientation orientation_;
    SwsContextPtr sws_;
    int format_ = -1;
    int width_ = 0;
    int height_ = 0;
};

} // namespace

MotionMaskReader::MaskError MotionMaskReader::MaskError::readFailed(const std::string& reason)
{
    return MaskError(Kind::readFailed, reason, "The video could not be read: " + reason);
}

MotionMaskReader::MaskError MotionMaskReader::MaskError::noVideoTrack()
{
    return MaskError(Kind::noVideoTrack, {}, "The recording has no video track.");
}

std::optional<std::vector<SwingModel::MovedPoint>>
MotionMaskReader::Sequence::next(std::vector<std::uint8_t> pixels, std::int64_t width,
                                 std::int64_t height)
{
    std::optional<std::vector<SwingModel::MovedPoint>> mask;
    // No value means there was nothing to compare with, on the first frame or after a change of
    // size; an empty list means compared and nothing moved.
    if (hasPrevious_ && width == width_ && height == height_)
        mask = MotionMask::moved(previous_, pixels, width, height, threshold_);
    // Has to follow the comparison, because the move empties `pixels`.
    previous_ = std::move(pixels);
    width_ = width;
    height_ = height;
    hasPrevious_ = true;
    return mask;
}

void MotionMaskReader::read(const std::filesystem::path& proxyURL, std::int64_t frameCount,
                            const Body& body, std::stop_token stop) const
{
    // Declared first and so released last, after the decoder and any decoding still under way are
    // done.
    const auto lease = MediaJobGate::shared().admit(stop);
    MediaInput input(proxyURL, stop);
    const int index = input.firstVideoStream();
    if (index < 0)
        throw MaskError::noVideoTrack();
    StreamDecoder decoder(input, index);
    LumaConverter converter(FrameOrientation::of(*input.stream(index)));
    // Checked only after opening, so an unreadable movie or a missing video track is reported even
    // when no frames are asked for.
    if (frameCount <= 0)
        return;

    Sequence sequence(threshold_);
    // The next picture is decoded on the read pool while this one is masked.
    FramePtr pictures[2] = {makeFrame(), makeFrame()};
    std::future<bool> pending = MediaReadPool::nextSample(decoder, *pictures[0]);
    // The pool may still be decoding into a picture: never leave before it is done.
    struct Drain {
        // Declared after the decoder and the pictures, so it waits before they are destroyed. A
        // future already used up by get() is no longer valid and is skipped.
        std::future<bool>& pending;
        ~Drain()
        {
            if (pending.valid())
                pending.wait();
        }
    } drain{pending};
    for (std::int64_t frame = 0; frame < frameCount; ++frame) {
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::vector<std::uint8_t> pixels;
        try {
            // get() also rethrows what went wrong on the pool. A result of false ends the run
            // without an error, even before frameCount frames.
            if (!pending.get())
                return;
            SwingModel::throwIfCancelled(stop);
            const AVFrame& decoded = *pictures[frame % 2];
            // The pictures take turns: frame 0 uses the first, frame 1 the second, frame 2 the
            // first again, so the new decode never writes into the one being converted. The
            // decoder has one job at a time, because the previous one was collected above, and
            // nothing is decoded past the last frame asked for.
            if (frame + 1 < frameCount)
                pending = MediaReadPool::nextSample(decoder, *pictures[(frame + 1) % 2]);
            pixels = converter.convert(decoded, width, height);
        } catch (const FfmpegError& error) {
            throw MaskError::readFailed(error.what());
        }
        // Kept outside the try block, so that an FfmpegError thrown by `body` is not reported as a
        // failed read.
        if (auto mask = sequence.next(std::move(pixels), width, height))
            body(frame, *mask);
    }
}

} // namespace ZuruvEri
