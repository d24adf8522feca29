/*
 * Maps frames of one swing onto another through the key positions they share. Anchors from
 * `between` pass through `make`, which sorts them and refuses fewer than two. `frame` then asks
 * `bracket` for a segment and interpolates along it, relying on that sorting and on there being at
 * least two anchors.
 */
#include "AnalysisCore/SwingAlignment.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace AnalysisCore {

std::optional<SwingAlignment> SwingAlignment::make(std::vector<Anchor> anchors)
{
    if (anchors.size() < 2)
        return std::nullopt;
    std::stable_sort(anchors.begin(), anchors.end(),
                     [](const Anchor& a, const Anchor& b) { return a.reference < b.reference; });
    return SwingAlignment(std::move(anchors));
}

std::optional<SwingAlignment> SwingAlignment::between(const std::vector<PPosition>& reference,
                                                      const std::vector<PPosition>& other)
{
    std::map<PPositionName, std::int64_t> otherFrames;
    for (const auto& p : other)
        if (p.frame)
            otherFrames.emplace(p.name, *p.frame); // the first of a repeated name stays

    std::vector<Anchor> anchors;
    for (const auto& p : reference) {
        if (!p.frame)
            continue;
        // A name repeated in the reference swing adds an anchor for each occurrence, all with the
        // same other frame.
        if (auto it = otherFrames.find(p.name); it != otherFrames.end())
            anchors.push_back({p.name, *p.frame, it->second});
    }
    return make(std::move(anchors));
}

SwingAlignment::Bracket SwingAlignment::bracket(std::int64_t frame) const
{
    const auto n = anchors_.size();
    if (anchors_.front().reference >= frame)
        return {anchors_[0], anchors_[1]};
    if (frame >= anchors_.back().reference)
        return {anchors_[n - 2], anchors_[n - 1]};
    // The end checks leave a frame strictly inside the anchors, so the loop stops by the last one.
    // Passing equal references gives lower <= frame < upper, never a zero-length segment.
    std::size_t k = 1;
    while (frame >= anchors_[k].reference)
        ++k;
    return {anchors_[k - 1], anchors_[k]};
}

std::int64_t SwingAlignment::frame(std::int64_t matching) const
{
    const auto [lower, upper] = bracket(matching);
    // An end segment can have both anchors on one reference frame, which would divide by zero
    // below.
    if (upper.reference == lower.reference)
        return std::max<std::int64_t>(lower.other, 0);
    const double t = static_cast<double>(matching - lower.reference) /
                     static_cast<double>(upper.reference - lower.reference);
    // With anchors 10 to 20 and 30 to 60, frame 15 has t = 0.25 and maps to 30; frame 5 has t =
    // -0.25 and maps to 10.
    const double mapped =
        static_cast<double>(lower.other) + t * static_cast<double>(upper.other - lower.other);
    return std::max<std::int64_t>(std::llround(mapped), 0);
}

} // namespace AnalysisCore
