/*
 * Turns measurements of a recording into findings with a severity, a message and, where there is
 * something to change, advice. Each helper judges one aspect of the Evidence on its own and
 * returns nullopt when it has nothing to report. `assess` runs them all, keeps the findings that
 * exist and orders them by severity.
 */
#include "AnalysisCore/CaptureQuality.h"

#include <algorithm>
#include <cmath>

namespace AnalysisCore::CaptureQuality {

namespace {

std::string number(std::int64_t n)
{
    return std::to_string(n);
}

// Without a field count there is no finding at all. A count below 1, or a count with no usable
// text height, is reported as unreadable; otherwise the height in pixels alone picks the severity,
// and the count only appears in the text.
std::optional<Finding> panelFinding(const Evidence& e)
{
    if (!e.panelFieldCount)
        return std::nullopt;
    // NaN stands for a missing text fraction, so the isfinite test below handles it together with
    // a bad measurement.
    const double h = e.panelTextFraction ? *e.panelTextFraction * static_cast<double>(e.frameHeight)
                                         : std::nan("");
    // A text height that is not a finite number is no measure at all.
    if (*e.panelFieldCount < 1 || !std::isfinite(h))
        return Finding{Finding::Severity::poor, "The simulator's numbers could not be read at all.",
                       "Shoot at 1×, not the ultra-wide lens, and stand close enough that the "
                       "screen fills the frame's width. Nothing about a shot can be recovered "
                       "from footage where the panel is unreadable."};

    // Rounded for the message only: a height of 21.6 is shown as 22 but compared with the limits
    // as 21.6. Rounding is done after the isfinite test because llround has no meaningful result
    // for NaN or infinity.
    const std::string pixels = number(std::llround(h));
    const std::int64_t n = *e.panelFieldCount;
    const std::string figures = number(n) + (n == 1 ? " figure" : " figures");
    if (h >= comfortablePanelPixels)
        return Finding{Finding::Severity::good,
                       "Read " + figures + " off the simulator — the panel is " + pixels +
                           " pixels tall here.",
                       std::nullopt};
    if (h >= minimumPanelPixels)
        return Finding{Finding::Severity::fair,
                       "Only " + figures + " could be read — the panel is " + pixels +
                           " pixels tall, near the limit.",
                       "Move a little closer, or switch off the ultra-wide lens. Around " +
                           number(static_cast<std::int64_t>(comfortablePanelPixels)) +
                           " pixels is where the whole panel comes through."};
    return Finding{Finding::Severity::poor,
                   "The panel is " + pixels + " pixels tall, below what can be read reliably.",
                   "Shoot at 1× and closer. Under " +
                       number(static_cast<std::int64_t>(minimumPanelPixels)) +
                       " pixels the digits are not in the file to recover."};
}

std::optional<Finding> impactFinding(const Evidence& e)
{
    // With 10 swings and 7 strikes heard, 3 are reported. No swings, or a strike for each, gives 0
    // and no finding.
    const std::int64_t unheard = e.swingCount - e.swingsWithImpact;
    if (unheard < 1)
        return std::nullopt;
    return Finding{Finding::Severity::fair,
                   number(unheard) + " of " + number(e.swingCount) +
                       " swings had no strike the app could hear.",
                   "Record with sound, and keep the phone out of the way of the mat. A swing "
                   "with no strike loses its impact marker, its tempo and its shot data "
                   "together."};
}

// Shared by `poseFinding` and `bodyFinding`, so a change of wording shows up in both.
constexpr const char* poseAdvice =
    "Keep the golfer fully in frame and the bay lit. Tracking is what the swing positions and "
    "the tempo are measured from.";

std::optional<Finding> poseFinding(const Evidence& e)
{
    // Swings without a body are taken out here because `bodyFinding` reports them, which keeps a
    // swing from being counted in both messages. With 10 swings, 6 posed and 3 without a body,
    // this reports 1 and `bodyFinding` reports 3.
    const std::int64_t untracked = e.swingCount - e.posedSwings - e.swingsWithoutBody;
    if (!(e.swingCount > 0) || !(untracked > 0))
        return std::nullopt;
    return Finding{Finding::Severity::fair,
                   "The body was not tracked in " + number(untracked) + " of " +
                       number(e.swingCount) + " swings.",
                   poseAdvice};
}

/// Swings the tracking looked at and found no golfer in: what holds is that nobody was seen,
/// which the framing and the light can change.
std::optional<Finding> bodyFinding(const Evidence& e)
{
    if (!(e.swingCount > 0) || !(e.swingsWithoutBody > 0))
        return std::nullopt;
    return Finding{Finding::Severity::fair,
                   "No body was found in " + number(e.swingsWithoutBody) + " of " +
                       number(e.swingCount) + " swings.",
                   poseAdvice};
}

std::optional<Finding> frameRateFinding(const Evidence& e)
{
    // 100 or more, or a rate that is not a finite number, gives nothing to say.
    if (!(e.framesPerSecond < 100) || !std::isfinite(e.framesPerSecond))
        return std::nullopt;
    // The message carries a whole number, so 59.94 reads as 60.
    const std::string rate = number(std::llround(e.framesPerSecond));
    return Finding{Finding::Severity::fair, "Filmed at " + rate + " frames a second.",
                   "120 is the recommended rate. At " + rate +
                       " the club moves too far between frames to measure club-head speed or "
                       "the order segments accelerate in, and tempo carries a wider margin."};
}

} // namespace

std::vector<Finding> assess(const Evidence& evidence)
{
    // The order of the helpers in the list below matters, since it decides the order of findings
    // with equal severity. The loop takes each element by value because an initializer list holds
    // const elements, which could not be moved from.
    std::vector<Finding> findings;
    for (auto finding : {panelFinding(evidence), impactFinding(evidence), poseFinding(evidence),
                         bodyFinding(evidence), frameRateFinding(evidence)})
        if (finding)
            findings.push_back(std::move(*finding));
    // Larger severity values come first. The sort must be stable: if the impact and pose findings
    // are both fair, impact stays ahead of pose, as collected above.
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        return static_cast<int>(a.severity) > static_cast<int>(b.severity);
    });
    return findings;
}

} // namespace AnalysisCore::CaptureQuality
