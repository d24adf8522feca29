/*
 * Picks the frames of a clip by taking the neighbouring positions as its ends, then adjusting the
 * length. The order matters: the range is first cut to the maximum, then widened to the minimum,
 * and last clipped to the swing's own frames. Ranges include both ends throughout, and seconds
 * become frame counts through the given frame duration.
 */
#include "AnalysisCore/FaultClipWindow.h"

#include <algorithm>
#include <utility>

namespace AnalysisCore::FaultClipWindow {

namespace {

std::int64_t framesOf(double seconds, const SwingModel::FrameDuration& frameDuration,
                      std::int64_t atLeast)
{
    // The floor keeps a window from shrinking to nothing when frames last long compared with the
    // wanted time.
    return std::max(frameDuration.frameIndex(seconds), atLeast);
}

std::int64_t length(const FrameRange& r)
{
    return r.upperBound - r.lowerBound + 1;
}

} // namespace

FrameRange narrow(const FrameRange& range, std::int64_t around,
                  const SwingModel::FrameDuration& frameDuration)
{
    const std::int64_t m = framesOf(maximumSeconds, frameDuration, 2);
    if (length(range) <= m)
        return range;
    // An even m puts one more frame before the centre than after it: m = 22 around 50 gives 39 to
    // 60.
    FrameRange window{around - m / 2, around - m / 2 + m - 1};
    // Sliding keeps the length at m. Since the range is longer than m, a slide at one end cannot
    // push the window past the other.
    if (window.lowerBound < range.lowerBound)
        window = {range.lowerBound, range.lowerBound + m - 1};
    if (window.upperBound > range.upperBound)
        window = {range.upperBound - m + 1, range.upperBound};
    return window;
}

std::optional<FrameRange> frames(PPositionName around, const std::vector<PPosition>& positions,
                                 std::int64_t frameCount,
                                 const SwingModel::FrameDuration& frameDuration)
{
    if (frameCount < 1)
        return std::nullopt;
    const std::int64_t last = frameCount - 1;
    const std::int64_t edge = framesOf(edgeSeconds, frameDuration, 1);
    const std::int64_t minimum = framesOf(minimumSeconds, frameDuration, 2);

    std::vector<std::pair<PPositionName, std::int64_t>> available;
    for (const auto& p : positions)
        if (p.frame)
            available.emplace_back(p.name, *p.frame);
    // Neighbours are found by time, not by list order; positions sharing a frame keep their listed
    // order.
    std::stable_sort(available.begin(), available.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });

    auto it = std::find_if(available.begin(), available.end(),
                           [around](const auto& p) { return p.first == around; });
    if (it == available.end())
        return std::nullopt;
    const std::int64_t centre = it->second;
    // This may fall below 0 here, as the upper end may pass the last frame; the clipping at the
    // end deals with both.
    const std::int64_t lower = it == available.begin() ? centre - edge : std::prev(it)->second;
    const std::int64_t upper =
        std::next(it) == available.end() ? centre + edge : std::next(it)->second;

    FrameRange range = narrow({lower, upper}, centre, frameDuration);
    // Both ends grow in one step, so the result can exceed the minimum by a frame: 10 to 12 with a
    // minimum of 8 becomes 7 to 15, which is 9 frames. At the swing's first or last frame only the
    // other end grows.
    while (length(range) < minimum) {
        const bool canGrowDown = range.lowerBound > 0;
        const bool canGrowUp = range.upperBound < last;
        if (!canGrowDown && !canGrowUp)
            break;
        if (canGrowDown)
            --range.lowerBound;
        if (canGrowUp)
            ++range.upperBound;
    }
    const FrameRange clamped{std::max<std::int64_t>(range.lowerBound, 0),
                             std::min(range.upperBound, last)};
    // A position that lies wholly outside the swing leaves nothing to cut.
    if (clamped.upperBound < clamped.lowerBound)
        return std::nullopt;
    return clamped;
}

} // namespace AnalysisCore::FaultClipWindow
