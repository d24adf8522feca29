#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace AnalysisCore {

/// What about the way a session was filmed limited its analysis, and how to film better.
namespace CaptureQuality {

/// The least text height in pixels at which the screen's digits can be read at all.
inline constexpr double minimumPanelPixels = 12;
/// The text height from which they read comfortably.
inline constexpr double comfortablePanelPixels = 20;

/// Counts about one session with swings.
struct Evidence {
    std::int64_t swingCount = 0;
    /// Swings with a known strike.
    std::int64_t swingsWithImpact = 0;
    /// Swings with a tracked body.
    std::int64_t posedSwings = 0;
    /// Launch-monitor fields found; absent when none were looked for.
    std::optional<std::int64_t> panelFieldCount;
    /// The screen's text height as a share of the frame height; absent without a measure.
    std::optional<double> panelTextFraction;
    std::int64_t frameHeight = 0;
    double framesPerSecond = 0;
    /// Swings tracked without a body found on any frame: tracked all the same, so not among
    /// those the body was not tracked in.
    std::int64_t swingsWithoutBody = 0;
    bool operator==(const Evidence&) const = default;
};

struct Finding {
    /// Ordered by raw value: good < fair < poor.
    enum class Severity : int { good = 0, fair = 1, poor = 2 };

    Severity severity = Severity::good;
    /// One sentence stating what was found; also the finding's identity.
    std::string headline;
    /// What to do about it; absent when nothing needs doing.
    std::optional<std::string> advice;

    const std::string& id() const { return headline; }
    bool operator==(const Finding&) const = default;
};

/// The panel, strike, tracking and frame-rate findings that apply, worst first (equal
/// severities in that order).
std::vector<Finding> assess(const Evidence& evidence);

} // namespace CaptureQuality
} // namespace AnalysisCore
