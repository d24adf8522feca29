#pragma once

#include "ZuruvEri/CompressedSample.h"

#include <array>
#include <filesystem>
#include <stop_token>
#include <vector>

namespace ZuruvEri {

/// Cuts a span out of an existing movie without decoding it: the compressed samples around the
/// span are read (with three seconds of lead-in), the start moved back to the nearest key
/// frame, and the run written with ClipWriter.
class ClipCutter {
public:
    /// The compressed samples of one track over a span, in decode order.
    struct Encoded {
        std::vector<CompressedSample> samples;
        /// Empty when there is no such track.
        FormatDescription format;
        /// The video track's display transform; the identity for sound.
        std::array<double, 6> transform{1, 0, 0, 1, 0, 0};
    };

    /// Writes the span from `from` to `to` seconds of `source` to `destination` (see
    /// ClipWriter::write for how it is written) and returns the time in the source where the
    /// clip really starts: the latest key frame at or before `from` (or, without one, the
    /// first key frame read). Throws ClipWriter::WriteError (noVideoSamples for a source
    /// without video or length, a span that is inverted, not a number, or outside the
    /// source), FfmpegError when the source cannot be opened, and SwingModel::CancellationError.
    /// Holds the media job gate while it reads and again while it writes.
    static double cut(const std::filesystem::path& source, double from, double to,
                      const std::filesystem::path& destination, std::stop_token stop = {});

    /// The samples of the first track of `mediaType` (AVMEDIA_TYPE_VIDEO or _AUDIO) that are
    /// shown within [start, end), with those they need to decode, as stored. Times count
    /// from the movie's start.
    static Encoded encoded(const std::filesystem::path& source, const MediaTime& start,
                           const MediaTime& end, int mediaType, std::stop_token stop = {});

    /// The run from the latest key frame at or before `wanted` on; unchanged when there is
    /// none.
    static std::vector<CompressedSample>
    trimmedToEnclosingKeyframe(const std::vector<CompressedSample>& samples,
                               const MediaTime& wanted);
};

} // namespace ZuruvEri
