#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace AnalysisCore {

/// The latest values of a growing envelope, addressed by absolute window index: value k of
/// `values()` is window `dropped()` + k.
class EnvelopeTail {
public:
    /// Holds at most `retainingWindows` values, at least 1.
    explicit EnvelopeTail(std::int64_t retainingWindows);

    /// Appends values, discarding the oldest beyond the retained count.
    void append(const std::vector<double>& values);

    /// The largest held value among windows from...to (inclusive); nothing when none of those
    /// windows is held.
    std::optional<double> peak(std::int64_t from, std::int64_t to) const;

    std::vector<double> values() const { return {values_.begin(), values_.end()}; }
    std::int64_t dropped() const { return dropped_; }
    std::int64_t retain() const { return retain_; }

    bool operator==(const EnvelopeTail&) const = default;

private:
    std::deque<double> values_;
    std::int64_t dropped_ = 0;
    std::int64_t retain_;
};

} // namespace AnalysisCore
