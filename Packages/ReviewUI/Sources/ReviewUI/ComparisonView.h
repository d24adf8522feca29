#pragma once

#include "AnalysisCore/PPosition.h"
#include "SwingModel/FrameDuration.h"
#include "SwingModel/PoseTrack.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ReviewUI {

/// One swing prepared for the comparison screen. Frames count from the swing's first frame.
struct ComparisonSide {
    /// The swing's identifier.
    std::string id;
    /// "Swing " and the ordinal plus one.
    std::string title;
    /// The session title and the club, those present, joined by " · ".
    std::optional<std::string> subtitle;
    /// The swing's proxy movie; empty when its stored path cannot be used.
    std::filesystem::path url;
    std::int64_t frameCount = 0;
    SwingModel::FrameDuration frameDuration;
    /// Display width over display height.
    double aspectRatio = 1;
    /// Smoothed; nothing when the swing has no trusted track.
    std::optional<SwingModel::PoseTrack> pose;
    /// P1 to P10; empty without a pose or an impact marker.
    std::vector<AnalysisCore::PPosition> positions;

    bool operator==(const ComparisonSide&) const = default;
};

} // namespace ReviewUI
