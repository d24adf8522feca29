#pragma once

#include "SwingModel/SourceFingerprint.h"
#include "ZuruvEri/MediaProperties.h"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <vector>

namespace ZuruvEri {

/// A video file's fingerprint: its size in bytes, frame count, frame duration and stored size.
struct SourceFingerprinter {
    /// From properties already probed; nothing when the file's size cannot be read.
    static std::optional<SwingModel::SourceFingerprint>
    fingerprint(const std::filesystem::path& file, const MediaProperties& properties);

    /// Probes the file itself; nothing when its size cannot be read (then it is not probed) or
    /// the probe fails. Throws nothing but SwingModel::CancellationError once `stop` is
    /// requested, seen before the first read and at every packet.
    static std::optional<SwingModel::SourceFingerprint>
    fingerprint(const std::filesystem::path& file, std::stop_token stop = {});

    /// The file's fingerprint as it was taken before frame durations were exact (see
    /// NominalFrameDuration::earlierRule): what sessions stored then hold. Nothing when the file
    /// cannot be read. Throws nothing but SwingModel::CancellationError once `stop` is requested.
    static std::optional<SwingModel::SourceFingerprint>
    earlierFingerprint(const std::filesystem::path& file, std::stop_token stop = {});

    /// The file's fingerprints on a grid stored with it, which the grid found now may no longer
    /// be: its frames counted as they are now, as they were before the count ran to the last
    /// picture's frame (the video's length over the frame), and as the versions that found it
    /// as the camera's grid counted them (VideoFrameReader::frameCountAsFound). Empty when the
    /// file cannot be read.
    /// Throws nothing but SwingModel::CancellationError once `stop` is requested.
    static std::vector<SwingModel::SourceFingerprint>
    fingerprintsOn(const std::filesystem::path& file,
                   const SwingModel::FrameDuration& frameDuration, std::stop_token stop = {});

    /// The file's size in bytes, or nothing.
    static std::optional<std::int64_t> fileSize(const std::filesystem::path& file);
};

} // namespace ZuruvEri
