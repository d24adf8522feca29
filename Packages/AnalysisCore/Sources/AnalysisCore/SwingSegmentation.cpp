#include "AnalysisCore/SwingSegmentation.h"

#include "AnalysisCore/ContactBrightness.h"

#include <algorithm>
#include <cmath>

namespace AnalysisCore::SwingSegmentation {

namespace {

/// Seconds of the recording as whole frames, halves away from zero. Nothing below 0 (so a
/// proposal never ends before its strike), and capped at the frame count, beyond which every
/// length cuts the same range.
std::int64_t frames(double framesPerSecond, double seconds, std::int64_t frameCount)
{
    const double x = framesPerSecond * seconds;
    if (!(x > 0))
        return 0;
    if (x >= static_cast<double>(frameCount))
        return frameCount;
    return std::llround(x);
}

} // namespace

std::vector<ProposedSwing> ranges(const std::vector<ImpactAtFrame>& strikes,
                                  std::int64_t frameCount, double framesPerSecond,
                                  const Window& window)
{
    std::vector<ProposedSwing> out;
    if (frameCount < 1 || !(framesPerSecond > 0))
        return out;

    // Strikes outside the recording still set the bar for contact.
    double brightest = 0;
    for (const auto& strike : strikes)
        brightest = std::fmax(brightest, strike.brightness);

    const std::int64_t before = frames(framesPerSecond, window.beforeSeconds, frameCount);
    const std::int64_t after = frames(framesPerSecond, window.afterSeconds, frameCount);

    std::vector<ImpactAtFrame> inside;
    std::copy_if(strikes.begin(), strikes.end(), std::back_inserter(inside),
                 [&](const ImpactAtFrame& s) { return s.frame >= 0 && s.frame < frameCount; });
    std::stable_sort(
        inside.begin(), inside.end(),
        [](const ImpactAtFrame& a, const ImpactAtFrame& b) { return a.frame < b.frame; });

    out.reserve(inside.size());
    for (const auto& strike : inside) {
        const std::int64_t first = std::max<std::int64_t>(strike.frame - before, 0);
        const std::int64_t last =
            after >= frameCount - 1 - strike.frame ? frameCount - 1 : strike.frame + after;
        out.push_back({{first, last},
                       strike.frame,
                       strike.strength,
                       ContactBrightness::contact(strike.brightness, brightest)});
    }

    // Neighbours that overlap (or touch) meet halfway between their strikes; the cut never
    // passes either strike.
    for (std::size_t k = 1; k < out.size(); ++k) {
        auto& previous = out[k - 1];
        auto& current = out[k];
        if (previous.range.upperBound < current.range.lowerBound)
            continue;
        const std::int64_t mid =
            previous.impactFrame + (current.impactFrame - previous.impactFrame) / 2;
        previous.range.upperBound =
            std::max(std::min(mid, previous.range.upperBound), previous.impactFrame);
        current.range.lowerBound =
            std::min(std::max(current.range.lowerBound, mid + 1), current.impactFrame);
    }
    return out;
}

} // namespace AnalysisCore::SwingSegmentation
