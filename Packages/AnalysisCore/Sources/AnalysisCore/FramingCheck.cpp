/*
 * Estimates how tall the screen's text is in pixels from the mean height of its padded boxes, then
 * picks a verdict and a sentence for the golfer from two thresholds shared with CaptureQuality.
 */
#include "AnalysisCore/FramingCheck.h"

#include "AnalysisCore/CaptureQuality.h"

#include <cmath>

namespace AnalysisCore::FramingCheck {

namespace {

/// A padded box is 1 + 2 × 0.35 times as tall as its text.
constexpr double paddedPerTextHeight = 1.7;

} // namespace

Verdict check(const std::vector<SwingModel::NormalizedRect>& tiles, std::int64_t frameHeight)
{
    // Also keeps the mean below from dividing by zero.
    if (tiles.empty() || frameHeight < 1)
        return {0, std::nullopt, Verdict::Quality::notFound,
                "I can't see the simulator's numbers from here. Point the camera so the screen "
                "is in shot."};

    const auto n = static_cast<std::int64_t>(tiles.size());
    double heights = 0;
    for (const auto& tile : tiles)
        heights += tile.height;
    // Box heights are shares of the frame. A mean of 0.034 divided by 1.7 is 0.02, which in a
    // 1080-pixel frame makes text 21.6 pixels tall.
    const double t =
        heights / static_cast<double>(n) / paddedPerTextHeight * static_cast<double>(frameHeight);
    const std::string pixels = std::to_string(std::llround(t));
    const std::string count = std::to_string(n) + " number" + (n == 1 ? "" : "s");

    // The thresholds are tested from the lowest up against the unrounded height, and the rounded
    // one serves only the wording. Exactly 12 counts as marginal and exactly 20 as good.
    if (t < CaptureQuality::minimumPanelPixels)
        return {n, t, Verdict::Quality::unreadable,
                "The numbers are " + pixels +
                    " pixels tall \u2014 too small to read. Move closer, or switch off the "
                    "ultra-wide lens."};
    if (t < CaptureQuality::comfortablePanelPixels)
        return {n, t, Verdict::Quality::marginal,
                "I can read " + count + ", but only just \u2014 they are " + pixels +
                    " pixels tall. A little closer and the rest come through."};
    return {n, t, Verdict::Quality::good, "I can read " + count + " from here."};
}

} // namespace AnalysisCore::FramingCheck
