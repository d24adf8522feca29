/*
 * Gathers a video file's timing, size, orientation and colour into one record, failing at the
 * first fact that cannot be had. A single opened input serves every step: stream lookup, frame
 * duration, sizes, then the length in frames. That input is at last given away to a frame reader
 * for the exact count, so whatever needs it directly has to come before. The two text and rounding
 * helpers keep odd numbers out of the results and readable in the error messages.
 */
#include "ZuruvEri/MediaProbe.h"

#include "SwingModel/JsonCoding.h"
#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/FrameOrientation.h"
#include "ZuruvEri/MediaInput.h"
#include "ZuruvEri/NominalFrameDuration.h"
#include "ZuruvEri/VideoFrameReader.h"

#include <cmath>
#include <limits>

namespace ZuruvEri {

namespace {

std::string sizeText(double width, double height)
{
    return "(" + decimalText(width) + ", " + decimalText(height) + ")";
}

/// Rounds half away from zero; nothing when the value has no 64-bit integer.
std::optional<std::int64_t> roundedInteger(double v)
{
    // The bound lies just under 2^63 (about 9.223e18), beyond which `llround` has no defined
    // result; NaN and infinities stop here too.
    if (!std::isfinite(v) || std::fabs(v) >= 9.2e18)
        return std::nullopt;
    return std::llround(v);
}

const char* primariesName(int primaries)
{
    switch (primaries) {
    case AVCOL_PRI_BT709:
        return "ITU_R_709_2";
    case AVCOL_PRI_BT2020:
        return "ITU_R_2020";
    case AVCOL_PRI_SMPTE432:
        return "P3_D65";
    case AVCOL_PRI_SMPTE431:
        return "DCI_P3";
    case AVCOL_PRI_BT470BG:
        return "EBU_3213";
    case AVCOL_PRI_SMPTE170M:
    case AVCOL_PRI_SMPTE240M:
        return "SMPTE_C";
    default:
        return nullptr;
    }
}

} // namespace

std::string decimalText(double value)
{
    std::string text = SwingModel::formatDouble(value);
    // A point, an exponent, "inf" or "nan" leaves the text alone; a bare "1920" becomes "1920.0".
    if (text.find_first_of(".eni") == std::string::npos)
        text += ".0";
    return text;
}

SwingModel::ColorInfo MediaProbe::colorInfo(const AVStream& stream)
{
    // Starting from SDR BT.709, only what the stream names and the cases below know is replaced,
    // so an untagged stream keeps these defaults.
    SwingModel::ColorInfo info = SwingModel::ColorInfo::sdrBT709();
    switch (stream.codecpar->color_trc) {
    case AVCOL_TRC_ARIB_STD_B67:
        info.transferFunction = SwingModel::ColorInfo::TransferFunction::hlg;
        break;
    case AVCOL_TRC_SMPTE2084:
        info.transferFunction = SwingModel::ColorInfo::TransferFunction::pq;
        break;
    default:
        break;
    }
    if (const char* name = primariesName(stream.codecpar->color_primaries))
        info.primaries = name;
    size_t size = 0;
    // Only the presence of the configuration record counts; its contents are not looked at.
    info.isDolbyVision = av_stream_get_side_data(&stream, AV_PKT_DATA_DOVI_CONF, &size) != nullptr;
    return info;
}

MediaProperties MediaProbe::probe(const std::filesystem::path& path, std::stop_token stop)
{
    MediaInput input(path, stop);
    const int videoIndex = input.firstVideoStream();
    if (videoIndex < 0)
        throw ProbeError::noVideoTrack();
    const AVStream& video = *input.stream(videoIndex);

    const auto frameDuration = NominalFrameDuration::ofStream(input, videoIndex);
    if (!frameDuration)
        throw ProbeError::unreadableProperties("could not determine a frame duration");

    const double width = video.codecpar->width;
    const double height = video.codecpar->height;
    const auto naturalSize =
        SwingModel::DisplaySize::make(std::llround(width), std::llround(height));
    if (!naturalSize)
        throw ProbeError::unreadableProperties("natural size was " + sizeText(width, height));

    const std::array<double, 6> t = displayTransform(video);
    // The translation is left out, as it moves the picture without resizing it. A quarter turn (0,
    // 1, -1, 0) takes 1920 x 1080 to -1080 and 1920; the sign only tells direction, hence the
    // absolute values below, giving 1080 x 1920.
    const double shownWidth = t[0] * width + t[2] * height;
    const double shownHeight = t[1] * width + t[3] * height;
    const auto roundedWidth = roundedInteger(std::fabs(shownWidth));
    const auto roundedHeight = roundedInteger(std::fabs(shownHeight));
    std::optional<SwingModel::DisplaySize> displaySize;
    if (roundedWidth && roundedHeight)
        displaySize = SwingModel::DisplaySize::make(*roundedWidth, *roundedHeight);
    if (!displaySize)
        throw ProbeError::unreadableProperties("display size was " +
                                               sizeText(shownWidth, shownHeight));

    // What fingerprints stored before the count was the video's own were taken with.
    const double seconds = input.durationSeconds(videoIndex);
    const double d = static_cast<double>(frameDuration->value()) / frameDuration->timescale();
    std::int64_t longestTrackFrameCount = 0;
    // With 1001/30000 s a frame, 10.01 s give 300. An unknown length arrives as 0 seconds and so
    // counts 0 frames.
    if (d > 0)
        longestTrackFrameCount = roundedInteger(seconds / d).value_or(0);

    MediaProperties properties{*frameDuration,   *naturalSize,
                               *displaySize,     t,
                               colorInfo(video), input.firstAudioStream() >= 0};
    properties.longestTrackFrameCount = longestTrackFrameCount;
    // Moves `input` away, and with it the streams `video` refers to: neither may be used from here
    // on.
    properties.frameCount = VideoFrameReader(std::move(input), {.pixelFormat = AV_PIX_FMT_GRAY8,
                                                                .threads = 1,
                                                                .lowDelay = true,
                                                                .stop = std::move(stop)})
                                .frameCount(*frameDuration);
    return properties;
}

} // namespace ZuruvEri
