#pragma once

#include "SwingModel/ColorInfo.h"
#include "ZuruvEri/MediaProperties.h"
#include "ZuruvEri/ProbeError.h"

#include <filesystem>
#include <stop_token>

struct AVStream;

namespace ZuruvEri {

/// Reads a video file's facts without decoding a frame. Stateless; any thread.
struct MediaProbe {
    /// Throws ProbeError (no video stream, unusable timing or size) or FfmpegError (the file
    /// cannot be opened or read); SwingModel::CancellationError as soon as `stop` is
    /// requested, even while a read of a slow file waits.
    static MediaProperties probe(const std::filesystem::path& path, std::stop_token stop = {});

    /// The colour description of a video stream, named the way stored records name it
    /// ("ITU_R_709_2", "ITU_R_2020", "P3_D65" …).
    static SwingModel::ColorInfo colorInfo(const AVStream& stream);

    using ProbeError = ZuruvEri::ProbeError;
};

/// A double as a decimal number that always shows a fractional part ("1920.0", "0.5").
std::string decimalText(double value);

} // namespace ZuruvEri
