/*
 * Keeps the newest values of an envelope in a deque and counts those discarded, so that callers
 * can go on using absolute window numbers. The discarded count plus the held count equals the
 * number of values ever appended, and peak relies on this to turn window numbers into deque
 * positions.
 */
#include "AnalysisCore/EnvelopeTail.h"

#include <algorithm>
#include <cmath>

namespace AnalysisCore {

EnvelopeTail::EnvelopeTail(std::int64_t retainingWindows)
    : retain_(retainingWindows < 2 ? 1 : retainingWindows)
{
}

void EnvelopeTail::append(const std::vector<double>& values)
{
    const auto retained = static_cast<std::uint64_t>(retain_);
    // Only the newest `retain` of a large batch can survive: skip the rest without holding it.
    auto first = values.begin();
    if (values.size() > retained) {
        const auto skipped = values.size() - retained;
        // Counts the held values too, so it must run before the clear. Retaining 3 with 2 held, a
        // batch of 5 skips 2 and drops 4 in all, leaving windows 4 to 6.
        dropped_ += static_cast<std::int64_t>(skipped + values_.size());
        values_.clear();
        first += static_cast<std::ptrdiff_t>(skipped);
    }
    values_.insert(values_.end(), first, values.end());
    if (values_.size() > retained) {
        const auto excess = values_.size() - retained;
        values_.erase(values_.begin(), values_.begin() + static_cast<std::ptrdiff_t>(excess));
        dropped_ += static_cast<std::int64_t>(excess);
    }
}

std::optional<double> EnvelopeTail::peak(std::int64_t from, std::int64_t to) const
{
    if (to < from || values_.empty())
        return std::nullopt;
    const std::int64_t last = dropped_ + static_cast<std::int64_t>(values_.size()) - 1;
    const std::int64_t lo = std::max(from, dropped_);
    const std::int64_t hi = std::min(to, last);
    if (lo > hi)
        return std::nullopt;
    // With 4 dropped and 3 held, asking for windows 0 to 5 reads positions 0 and 1.
    auto begin = values_.begin() + (lo - dropped_);
    auto end = values_.begin() + (hi - dropped_) + 1;
    // A value that is not a number never hides a real one.
    double best = *begin;
    for (auto it = begin; it != end; ++it)
        best = std::fmax(best, *it);
    return best;
}

} // namespace AnalysisCore
