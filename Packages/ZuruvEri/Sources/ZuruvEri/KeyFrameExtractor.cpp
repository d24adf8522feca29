#include "ZuruvEri/KeyFrameExtractor.h"

#include "SwingModel/Cancellation.h"
#include "ZuruvEri/FfmpegError.h"
#include "ZuruvEri/FilterChain.h"
#include "ZuruvEri/MediaInput.h"
#include "ZuruvEri/MediaJobGate.h"
#include "ZuruvEri/VideoFrameReader.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace ZuruvEri {

namespace {

/// The picture the reader found for `time` really shows at that time: a time past the
/// last picture's end (or before the first picture) finds no frame.
bool shows(const VideoFrame& picture, MediaTime time, const SwingModel::FrameDuration& duration)
{
    const double at = static_cast<double>(time.value) / time.timescale;
    const double start = static_cast<double>(picture.timestamp) * picture.timeBaseNumerator /
                         picture.timeBaseDenominator;
    const double length = static_cast<double>(duration.value()) / duration.timescale();
    // A quarter frame either way absorbs timestamps rounded by the muxer.
    return at >= start - length / 4 && at < start + length * 3 / 4;
}

bool isHighDynamicRange(const AVStream& stream)
{
    const int transfer = stream.codecpar->color_trc;
    return transfer == AVCOL_TRC_ARIB_STD_B67 || transfer == AVCOL_TRC_SMPTE2084;
}

/// Turns HDR pictures (HLG or PQ) into standard dynamic range BT.709: linear light, BT.709
/// primaries, Hable's tone curve, then the BT.709 transfer, as 8-bit BGR.
class StandardDynamicRange {
public:
    StandardDynamicRange(const AVFrame& picture)
        : chain_("buffer",
                 "video_size=" + std::to_string(picture.width) + "x" +
                     std::to_string(picture.height) + ":pix_fmt=" + std::to_string(picture.format) +
                     ":time_base=1/1:pixel_aspect=1/1",
                 "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
                 "tonemap=tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=tv,format=bgr24"),
          out_(makeFrame())
    {
    }

    const AVFrame& convert(const AVFrame& picture)
    {
        FramePtr input = cloneFrame(picture);
        input->pts = count_++;
        chain_.push(*input);
        if (!chain_.pull(*out_))
            throw FfmpegError("tone mapping gave no picture");
        return *out_;
    }

private:
    FilterChain chain_;
    FramePtr out_;
    std::int64_t count_ = 0;
};

} // namespace

std::vector<KeyFrameExtractor::Extracted>
KeyFrameExtractor::extract(const std::filesystem::path& proxy,
                           const std::vector<std::int64_t>& frames,
                           const SwingModel::FrameDuration& frameDuration,
                           std::int64_t maximumHeight, std::stop_token stop)
{
    std::vector<Extracted> stills;
    if (frames.empty())
        return stills;
    auto lease = MediaJobGate::shared().acquire();

    std::optional<VideoFrameReader> reader;
    bool hdr = false;
    try {
        // HDR pictures are decoded as they are stored and tone mapped from there.
        MediaInput input(proxy);
        const int index = input.firstVideoStream();
        hdr = index >= 0 && isHighDynamicRange(*input.stream(index)) &&
              input.stream(index)->codecpar->format >= 0;
        const AVPixelFormat format =
            hdr ? static_cast<AVPixelFormat>(input.stream(index)->codecpar->format)
                : AV_PIX_FMT_BGR24;
        reader.emplace(proxy, VideoFrameReader::Options{.pixelFormat = format});
    } catch (const FfmpegError&) {
        // Not a readable movie: every request fails, but cancellation is still reported.
    }
    std::optional<StandardDynamicRange> toneMapping;
    for (const std::int64_t frame : frames) {
        SwingModel::throwIfCancelled(stop);
        if (!reader || frame < 0)
            continue;
        const MediaTime time = frameDuration.presentationTime(frame);
        std::optional<VideoFrame> picture;
        try {
            picture = reader->frameAt(time);
        } catch (const FfmpegError&) {
            continue;
        }
        if (!picture || !shows(*picture, time, frameDuration))
            continue;
        const AVFrame* bgr = picture->image.get();
        if (hdr) {
            try {
                if (!toneMapping)
                    toneMapping.emplace(*bgr);
                bgr = &toneMapping->convert(*bgr);
            } catch (const FfmpegError&) {
                continue;
            }
        }
        const AVFrame& image = *bgr;
        const cv::Mat decoded(image.height, image.width, CV_8UC3, image.data[0],
                              static_cast<size_t>(image.linesize[0]));
        cv::Mat still;
        if (maximumHeight > 0 && image.height > maximumHeight) {
            const int height = static_cast<int>(maximumHeight);
            const int width =
                std::max(1, static_cast<int>(std::lround(static_cast<double>(image.width) * height /
                                                         image.height)));
            cv::resize(decoded, still, cv::Size(width, height), 0, 0, cv::INTER_AREA);
        } else {
            still = decoded.clone();
        }
        stills.push_back({frame, std::move(still)});
    }
    return stills;
}

std::optional<std::vector<std::uint8_t>> KeyFrameExtractor::jpeg(const cv::Mat& image,
                                                                 double quality)
{
    if (image.empty() || image.depth() != CV_8U || !std::isfinite(quality))
        return std::nullopt;
    const int level = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    try {
        cv::Mat encodable = image;
        if (image.channels() == 4)
            cv::cvtColor(image, encodable, cv::COLOR_BGRA2BGR);
        std::vector<std::uint8_t> data;
        if (!cv::imencode(".jpg", encodable, data, {cv::IMWRITE_JPEG_QUALITY, level}))
            return std::nullopt;
        return data;
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

} // namespace ZuruvEri
