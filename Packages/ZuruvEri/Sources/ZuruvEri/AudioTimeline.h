#pragma once

#include "SwingModel/FrameDuration.h"
#include "ZuruvEri/ExportOptions.h"
#include "ZuruvEri/VideoFrameReader.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace ZuruvEri {

class MediaInput;

/// The sound of an exported clip, described rather than decoded: the stretch of the source's
/// first sound track under the exported frames, played `loopCount` times back to back and
/// slowed by `speedDenominator` like the picture. `AudioTimelineReader` reads it.
struct AudioTimeline {
    std::filesystem::path source;
    int streamIndex = -1;
    /// Where the copied stretch starts in the source, counted from the source's start.
    MediaTime start{0, 1};
    /// The length of one copy: the range's frames, or less when the source ends sooner.
    MediaTime copyLength{0, 1};
    std::int64_t loopCount = 1;
    std::int64_t speedDenominator = 1;

    /// Samples of the whole timeline at `sampleRate`: copyLength × loopCount ×
    /// speedDenominator, rounded.
    std::int64_t sampleCount(int sampleRate) const;

    /// The timeline of an export of `options` from `source` whose swing starts at source
    /// frame `sourceStartFrame`; nothing when no sound is wanted, the source has none, or the
    /// range starts at or after the end of the source.
    static std::optional<AudioTimeline> build(const MediaInput& source,
                                              std::int64_t sourceStartFrame,
                                              const SwingModel::FrameDuration& frameDuration,
                                              const ExportOptions& options);

    bool operator==(const AudioTimeline&) const = default;
};

} // namespace ZuruvEri
