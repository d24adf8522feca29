#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace AnalysisCore {

/// Whether enough frames of a swing showed a body for its measures to be trusted.
namespace PoseCoverage {

/// The share of frames with a body that counts as good coverage.
constexpr double usableShare = 0.9;

struct Verdict {
    struct Good {
        bool operator==(const Good&) const = default;
    };
    struct Sparse {
        std::int64_t detected = 0;
        std::int64_t of = 0;
        bool operator==(const Sparse&) const = default;
    };
    struct NoBodyFound {
        bool operator==(const NoBodyFound&) const = default;
    };

    std::variant<Good, Sparse, NoBodyFound> value;

    static Verdict good() { return {Good{}}; }
    static Verdict sparse(std::int64_t detected, std::int64_t of) { return {Sparse{detected, of}}; }
    static Verdict noBodyFound() { return {NoBodyFound{}}; }

    /// What to tell the golfer; nothing when coverage is good.
    std::optional<std::string> advice() const;
    /// False only when nobody was found.
    bool isMeasurable() const;

    bool operator==(const Verdict&) const = default;
};

/// Good from `usableShare` of the frames up (also when more frames were counted than there
/// are), sparse below, no body when either count is under 1.
Verdict judge(std::int64_t detectedFrames, std::int64_t totalFrames);

} // namespace PoseCoverage

} // namespace AnalysisCore
