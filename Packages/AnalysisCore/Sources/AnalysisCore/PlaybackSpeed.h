#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace AnalysisCore {

/// The ladder of slow-motion speeds, slowest first.
class PlaybackSpeed {
public:
    enum Case : std::uint8_t { sixteenth, eighth, quarter, half, full };

    constexpr PlaybackSpeed(Case value = full) : case_(value) {}
    constexpr Case value() const { return case_; }

    /// 16, 8, 4, 2 or 1.
    std::int64_t denominator() const;
    /// 1 / denominator.
    double rate() const;
    /// "1/16" … "1/2", and "1x" for full speed.
    std::string label() const;

    /// One step slower; the slowest stays.
    PlaybackSpeed slower() const;
    /// One step faster; full speed stays.
    PlaybackSpeed faster() const;

    /// Every speed, slowest first.
    static constexpr std::array<PlaybackSpeed, 5> ladder()
    {
        return {sixteenth, eighth, quarter, half, full};
    }

    bool operator==(const PlaybackSpeed&) const = default;

private:
    Case case_;
};

} // namespace AnalysisCore
