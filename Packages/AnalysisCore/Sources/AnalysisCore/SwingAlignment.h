#pragma once

#include "AnalysisCore/PPosition.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace AnalysisCore {

/// Plays a second swing in step with a first, position for position: the key positions both
/// swings have are matched, and frames between them are mapped by straight-line interpolation.
class SwingAlignment {
public:
    /// One position both swings have, with its frame in each.
    struct Anchor {
        PPositionName name = PPositionName::p1;
        std::int64_t reference = 0;
        std::int64_t other = 0;
        bool operator==(const Anchor&) const = default;
    };

    /// Nothing for fewer than two anchors; otherwise the anchors ordered by reference frame
    /// (stable, so anchors on the same reference frame keep their order).
    static std::optional<SwingAlignment> make(std::vector<Anchor> anchors);

    /// The positions available in both swings, in the reference swing's order; nothing when
    /// fewer than two are shared.
    static std::optional<SwingAlignment> between(const std::vector<PPosition>& reference,
                                                 const std::vector<PPosition>& other);

    const std::vector<Anchor>& anchors() const { return anchors_; }

    /// The other swing's frame matching a reference frame, never below 0. Frames before the
    /// first or after the last anchor extend the first or last segment.
    std::int64_t frame(std::int64_t matching) const;

    bool operator==(const SwingAlignment&) const = default;

private:
    explicit SwingAlignment(std::vector<Anchor> anchors) : anchors_(std::move(anchors)) {}

    struct Bracket {
        const Anchor& lower;
        const Anchor& upper;
    };
    Bracket bracket(std::int64_t frame) const;

    std::vector<Anchor> anchors_;
};

} // namespace AnalysisCore
