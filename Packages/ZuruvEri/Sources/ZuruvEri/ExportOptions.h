#pragma once

#include "SwingModel/CodingDeclarations.h"
#include "ZuruvEri/ExportCodec.h"
#include "ZuruvEri/ExportContainer.h"

#include <cstdint>
#include <optional>

namespace ZuruvEri {

/// What a clip export writes: which frames of the swing, how much slower, how many times,
/// in which codec and container, how large, and whether with sound. Fixed once made.
class ExportOptions {
public:
    /// A speed denominator or loop count below 2 becomes 1; nothing else is changed or
    /// checked (the exporter refuses a range starting below frame 0).
    ExportOptions(SwingModel::ClosedRange<std::int64_t> frameRange, std::int64_t speedDenominator,
                  std::int64_t loopCount, ExportCodec codec, ExportContainer container,
                  std::optional<std::int64_t> maxShortEdge, bool includeAudio);

    /// Frames of the swing, 0 being its first frame, both ends included.
    const SwingModel::ClosedRange<std::int64_t>& frameRange() const { return frameRange_; }
    /// Every output frame lasts this many source frame durations (1 is real time).
    std::int64_t speedDenominator() const { return speedDenominator_; }
    /// How many times the range is played one after another.
    std::int64_t loopCount() const { return loopCount_; }
    ExportCodec codec() const { return codec_; }
    ExportContainer container() const { return container_; }
    /// Cap on the shorter side of the picture; nothing keeps the source's size.
    const std::optional<std::int64_t>& maxShortEdge() const { return maxShortEdge_; }
    bool includeAudio() const { return includeAudio_; }

    /// Frames in the range times the loops. Slowing down lengthens frames, it adds none.
    std::int64_t outputFrameCount() const;

    bool operator==(const ExportOptions&) const = default;

private:
    SwingModel::ClosedRange<std::int64_t> frameRange_;
    std::int64_t speedDenominator_;
    std::int64_t loopCount_;
    ExportCodec codec_;
    ExportContainer container_;
    std::optional<std::int64_t> maxShortEdge_;
    bool includeAudio_;
};

} // namespace ZuruvEri
