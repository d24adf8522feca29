/*
 * Builds fingerprints of a video file that can be compared with one stored earlier. The current
 * form takes its values from a probe; the others open the file and count its frames by earlier
 * rules or on a given frame duration. Each fingerprint method reads the file's size first and
 * gives up when that fails, before the file is opened as media. A failure to read the media turns
 * into an empty result, while a cancellation is passed on, so callers can tell a stopped job from
 * a bad file.
 */
#include "ZuruvEri/SourceFingerprinter.h"

#include "ZuruvEri/Ffmpeg.h"
#include "ZuruvEri/MediaInput.h"
#include "ZuruvEri/MediaProbe.h"
#include "ZuruvEri/NominalFrameDuration.h"
#include "ZuruvEri/VideoFrameReader.h"

#include "SwingModel/Cancellation.h"

#include <algorithm>
#include <cmath>

#include <system_error>

namespace ZuruvEri {

std::optional<std::int64_t> SourceFingerprinter::fileSize(const std::filesystem::path& file)
{
    // The error_code overload reports a missing or unreadable file through `error` instead of
    // throwing.
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error)
        return std::nullopt;
    return static_cast<std::int64_t>(size);
}

std::optional<SwingModel::SourceFingerprint>
SourceFingerprinter::fingerprint(const std::filesystem::path& file,
                                 const MediaProperties& properties)
{
    const auto size = fileSize(file);
    if (!size)
        return std::nullopt;
    return SwingModel::SourceFingerprint{*size, properties.frameCount, properties.frameDuration,
                                         properties.naturalSize};
}

std::optional<SwingModel::SourceFingerprint>
SourceFingerprinter::fingerprint(const std::filesystem::path& file, std::stop_token stop)
{
    if (!fileSize(file))
        return std::nullopt;
    try {
        // The overload reads the size again after the probe, so a file that vanishes meanwhile
        // also gives nothing.
        return fingerprint(file, MediaProbe::probe(file, std::move(stop)));
    } catch (const SwingModel::CancellationError&) {
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<SwingModel::SourceFingerprint>
SourceFingerprinter::earlierFingerprint(const std::filesystem::path& file, std::stop_token stop)
{
    const auto size = fileSize(file);
    if (!size)
        return std::nullopt;
    try {
        MediaInput input(file, std::move(stop));
        const int index = input.firstVideoStream();
        if (index < 0)
            return std::nullopt;
        const AVStream& video = *input.stream(index);
        const auto frameDuration = NominalFrameDuration::earlierRule(video);
        // Width and height as the stream's codec parameters give them, with no rotation applied.
        const auto naturalSize =
            SwingModel::DisplaySize::make(video.codecpar->width, video.codecpar->height);
        if (!frameDuration || !naturalSize)
            return std::nullopt;
        // The count as it was taken then: the movie's length over the frame duration, rounded.
        const double frames = input.durationSeconds(index) *
                              static_cast<double>(frameDuration->timescale()) /
                              static_cast<double>(frameDuration->value());
        // llround needs a value that fits 64 bits; 9.2e18 lies just under 2^63, about 9.223e18.
        // Ten seconds at 1001/30000 s per frame give 299.7, counted as 300.
        if (!std::isfinite(frames) || std::fabs(frames) >= 9.2e18)
            return std::nullopt;
        return SwingModel::SourceFingerprint{*size, std::llround(frames), *frameDuration,
                                             *naturalSize};
    } catch (const SwingModel::CancellationError&) {
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<SwingModel::SourceFingerprint>
SourceFingerprinter::fingerprintsOn(const std::filesystem::path& file,
                                    const SwingModel::FrameDuration& frameDuration,
                                    std::stop_token stop)
{
    const auto size = fileSize(file);
    if (!size)
        return {};
    try {
        VideoFrameReader reader(file, {.pixelFormat = AV_PIX_FMT_GRAY8,
                                       .threads = 1,
                                       .lowDelay = true,
                                       .stop = std::move(stop)});
        const AVStream& video = reader.stream();
        const auto naturalSize =
            SwingModel::DisplaySize::make(video.codecpar->width, video.codecpar->height);
        if (!naturalSize)
            return {};
        // The current count comes first. The two counts after it join only when they differ from
        // those already listed, so a file on which all three agree gets one entry here.
        std::vector<SwingModel::SourceFingerprint> fingerprints = {
            {*size, reader.frameCount(frameDuration), frameDuration, *naturalSize}};
        // As counted by the versions that found this grid as the camera's.
        for (const bool withinLength : {false, true})
            if (const auto counted = reader.frameCountAsFound(frameDuration, withinLength);
                std::none_of(fingerprints.begin(), fingerprints.end(),
                             [&](const auto& f) { return f.frameCount == counted; }))
                fingerprints.push_back({*size, counted, frameDuration, *naturalSize});
        // Here the length is the video stream's own, used only when known: 900000 ticks of 1/90000
        // s over frames of 1/30 s make 300. This entry skips the duplicate check, so a count may
        // appear twice.
        if (video.duration != AV_NOPTS_VALUE && video.duration > 0) {
            const double frames = static_cast<double>(video.duration) * av_q2d(video.time_base) /
                                  frameDuration.seconds(1);
            if (std::isfinite(frames) && std::fabs(frames) < 9.2e18)
                fingerprints.push_back({*size, std::llround(frames), frameDuration, *naturalSize});
        }
        return fingerprints;
    } catch (const SwingModel::CancellationError&) {
        throw;
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace ZuruvEri
