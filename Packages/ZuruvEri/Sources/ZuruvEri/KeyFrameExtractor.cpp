/*
 * Decodes chosen frames of a movie into BGR stills and encodes images as JPEG. One reader, opened
 * under the media job gate, serves all requested frames; each picture is tone mapped if the movie
 * is HDR, then shrunk or copied into memory of its own. A frame that fails is skipped, while a
 * stop request ends the whole extraction.
 */
#include "ZuruvEri/KeyFrameExtractor.h"

#include "SwingModel/Cancellation.h"
#include "ZuruvEri/FfmpegError.h"
#include "ZuruvEri/MediaInput.h"
#include "ZuruvEri/MediaJobGate.h"
#include "ZuruvEri/StandardDynamicRange.h"
#include "ZuruvEri/VideoFrameReader.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace ZuruvEri {

std::vector<KeyFrameExtractor::Extracted>
KeyFrameExtractor::extract(const std::filesystem::path& proxy,
                           const std::vector<std::int64_t>& frames,
                           const SwingModel::FrameDuration& frameDuration,
                           std::int64_t maximumHeight, std::stop_token stop)
{
    std::vector<Extracted> stills;
    if (frames.empty())
        return stills;
    // Held until the function returns, so it covers the decoding of all the frames.
    auto lease = MediaJobGate::shared().admit(stop);

    std::optional<VideoFrameReader> reader;
    bool hdr = false;
    try {
        // HDR pictures are decoded as they are stored and tone mapped from there.
        MediaInput input(proxy, stop);
        const int index = input.firstVideoStream();
        // The index is tested first, since a movie without video has no stream to look at. A
        // negative format means FFmpeg does not know it; the reader is then asked for BGR and tone
        // mapping is skipped.
        hdr = index >= 0 && StandardDynamicRange::isNeededFor(*input.stream(index)) &&
              input.stream(index)->codecpar->format >= 0;
        const AVPixelFormat format =
            hdr ? static_cast<AVPixelFormat>(input.stream(index)->codecpar->format)
                : AV_PIX_FMT_BGR24;
        reader.emplace(proxy, VideoFrameReader::Options{.pixelFormat = format, .stop = stop});
    } catch (const FfmpegError&) {
        // Not a readable movie: every request fails, but cancellation is still reported.
    }
    StandardDynamicRange toneMapping(AV_PIX_FMT_BGR24);
    for (const std::int64_t frame : frames) {
        SwingModel::throwIfCancelled(stop);
        if (!reader || frame < 0)
            continue;
        // Read as every reader of frames by index reads them, so a still shows the picture the
        // player and the proxy show for its frame, and a frame past the recording's end has none.
        std::optional<VideoFrame> picture;
        try {
            // Asks for a single frame. The picture is needed after the callback returns, so it
            // keeps a clone.
            reader->readFrames(frame, 1, frameDuration, [&](std::int64_t, const VideoFrame& f) {
                // A picture standing for a missing one is left out, as in the recording.
                if (!f.missing)
                    picture = VideoFrame{cloneFrame(*f.image), f.timestamp, f.timeBaseNumerator,
                                         f.timeBaseDenominator};
                return false;
            });
        } catch (const FfmpegError&) {
            continue;
        }
        if (!picture)
            continue;
        const AVFrame* bgr = picture->image.get();
        if (hdr) {
            try {
                bgr = &toneMapping.convert(*bgr);
            } catch (const FfmpegError&) {
                continue;
            }
        }
        const AVFrame& image = *bgr;
        // Wraps the frame's memory without copying. The row step is the frame's linesize, as rows
        // may be padded beyond width × 3 bytes.
        const cv::Mat decoded(image.height, image.width, CV_8UC3, image.data[0],
                              static_cast<size_t>(image.linesize[0]));
        cv::Mat still;
        // A 1080 × 1920 picture with a limit of 1024 becomes 1080 × 1024 / 1920 = 576 wide. The
        // width is at least 1, because a very narrow picture could round to 0, which cannot be
        // resized to.
        if (maximumHeight > 0 && image.height > maximumHeight) {
            const int height = static_cast<int>(maximumHeight);
            const int width =
                std::max(1, static_cast<int>(std::lround(static_cast<double>(image.width) * height /
                                                         image.height)));
            cv::resize(decoded, still, cv::Size(width, height), 0, 0, cv::INTER_AREA);
        } else {
            // A deep copy, because decoded only borrows pixels that do not outlast this pass of
            // the loop.
            still = decoded.clone();
        }
        // Skipped frames leave no gap, so a still is matched by its frame number, not by its
        // position in the list.
        stills.push_back({frame, std::move(still)});
    }
    return stills;
}

std::optional<std::vector<std::uint8_t>> KeyFrameExtractor::jpeg(const cv::Mat& image,
                                                                 double quality)
{
    // NaN would pass through the clamp below and has no defined rounding.
    if (image.empty() || image.depth() != CV_8U || !std::isfinite(quality))
        return std::nullopt;
    // Rounded, not truncated: 0.29 × 100 falls just under 29 in floating point and would otherwise
    // give 28.
    const int level = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    try {
        // Shares the caller's pixels at first; the conversion to three channels allocates new
        // ones, so the caller's image is unchanged.
        cv::Mat encodable = image;
        if (image.channels() == 4)
            cv::cvtColor(image, encodable, cv::COLOR_BGRA2BGR);
        std::vector<std::uint8_t> data;
        if (!cv::imencode(".jpg", encodable, data, {cv::IMWRITE_JPEG_QUALITY, level}))
            return std::nullopt;
        return data;
    } catch (const cv::Exception&) {
        // OpenCV reports some failures by throwing and others by returning false; both come out as
        // nothing.
        return std::nullopt;
    }
}

} // namespace ZuruvEri
