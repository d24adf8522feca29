#pragma once

#include "SwingModel/FrameDuration.h"
#include "SwingModel/Saturating.h"
#include "SwingModel/ShotData.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace AnalysisCore {

/// Decides which frames should show a swing's launch-monitor numbers: after the screen has
/// settled following its strike and before the next strike, usually at the start of the next
/// swing's clip while the golfer addresses the next ball.
namespace ShotAttribution {

/// A swing as attribution needs it.
struct SwingSummary {
    std::string id;
    /// The clip's first and last frame (inclusive) in the session's source recording.
    std::int64_t sourceStartFrame = 0;
    std::int64_t sourceEndFrame = 0;
    /// The detected strike, counted within the clip.
    std::optional<std::int64_t> impactDetectedFrame;
    /// Absent when not judged, which counts as a contact.
    std::optional<bool> soundsLikeContact;

    /// Stops at the ends of the 64-bit range for frames from a damaged record.
    std::int64_t frameCount() const
    {
        namespace S = SwingModel::Saturating;
        return S::add(S::subtract(sourceEndFrame, sourceStartFrame), 1);
    }

    bool operator==(const SwingSummary&) const = default;
};

struct Settings {
    /// How long after a strike the screen's numbers have settled.
    double settleSeconds = 12;
    /// How much of the next clip must lie before its strike to show the previous numbers.
    double requiredAddressSeconds = 1;
    /// The longest gap between this clip's end and the next clip's start.
    double maximumGapSeconds = 120;

    bool operator==(const Settings&) const = default;
};

/// Where one swing's numbers are to be read.
struct Source {
    /// The swing whose clip shows them; empty when none does.
    std::string swingID;
    /// Frames within that clip, ascending; empty when none.
    std::vector<std::int64_t> frames;
    SwingModel::ShotData::Attribution attribution;

    bool operator==(const Source&) const = default;
};

/// Whose detected strike is missing, which leaves nothing fixed to read a swing's numbers at.
enum class MissingImpact { own, next, both };

/// The swing whose clip follows `swing`'s: the one starting soonest after its last frame, the
/// first listed on a tie; null for the last swing of its session.
const SwingSummary* successor(const SwingSummary& swing, const std::vector<SwingSummary>& swings);

/// Which of `swing` and its successor (null for the last swing) lack a detected strike; nothing
/// when neither does.
std::optional<MissingImpact> missingImpact(const SwingSummary& swing, const SwingSummary* next);

/// The frames of the next swing's clip that show `swing`'s numbers, or why there are none.
/// `swings` are the session's swings in any order, possibly with `swing` among them.
Source source(const SwingSummary& swing, const std::vector<SwingSummary>& swings,
              const SwingModel::FrameDuration& frameDuration, std::int64_t sampleCount,
              const Settings& settings);

/// Frames of the source recording over the two seconds after the screen has settled; for the
/// last swing of a session. Nothing without a contact and a known strike. With the recording's
/// frame count, the span ends at its last frame: a swing near the end gets the frames that
/// exist, and an empty list when the screen settles only after the recording has ended.
std::optional<std::vector<std::int64_t>>
sourceFrames(const SwingSummary& swing, const SwingModel::FrameDuration& frameDuration,
             std::int64_t sampleCount, const Settings& settings,
             std::optional<std::int64_t> recordingFrameCount = std::nullopt);

/// Frames of the swing's own clip from the settle point to its end, when the clip lasts that
/// long.
std::optional<Source> ownTail(const SwingSummary& swing,
                              const SwingModel::FrameDuration& frameDuration,
                              std::int64_t sampleCount, const Settings& settings);

/// `count` frames spread evenly from `first` to `last`, both included; every frame when the
/// range holds fewer.
std::vector<std::int64_t> frames(std::int64_t first, std::int64_t last, std::int64_t count);

} // namespace ShotAttribution
} // namespace AnalysisCore
