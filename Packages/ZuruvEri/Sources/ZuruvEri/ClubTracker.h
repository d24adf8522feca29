#pragma once

#include "AnalysisCore/Handedness.h"
#include "AnalysisCore/ShaftFit.h"
#include "SwingModel/MovedPoint.h"
#include "SwingModel/PoseTrack.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <vector>

namespace ZuruvEri {

/// Follows the club shaft through a swing's proxy without any drawing: on each frame the shaft
/// is the line of moved pixels running out from the grip (the midpoint of the wrists), fitted
/// from the impact frame forwards and then backwards, each fit kept within a turn of the last
/// shaft found in its walk and steered away from the arms.
namespace ClubTracker {

struct Result {
    /// Frame (from the proxy's first frame, 0) to its shaft, only where one was found.
    std::map<std::int64_t, AnalysisCore::ShaftFit::Shaft> shafts;
    /// The frame count the tracker was given.
    std::int64_t frameCount = 0;

    std::int64_t foundFrameCount() const { return static_cast<std::int64_t>(shafts.size()); }
    bool operator==(const Result&) const = default;
};

using Masks = std::map<std::int64_t, std::vector<SwingModel::MovedPoint>>;

/// Reads the proxy's motion masks (threshold MotionMask::defaultThreshold, under the media job
/// gate) and fits every frame with `fit`. An impact frame outside 0 … frameCount − 1 finds
/// nothing and reads nothing. Throws what MotionMaskReader::read throws.
Result track(const std::filesystem::path& proxyURL, const SwingModel::PoseTrack& poseTrack,
             std::int64_t impactFrame, AnalysisCore::Handedness hand, double aspectRatio,
             std::int64_t frameCount, const AnalysisCore::ShaftFit::Settings& settings,
             std::stop_token stop = {});

/// The walks over masks already read: the impact frame unconstrained, then forwards and then
/// backwards from it, each frame fitted against the last shaft found in its walk (a frame with
/// no shaft leaves the chain as it was).
Result fit(const Masks& masks, const SwingModel::PoseTrack& poseTrack, std::int64_t impactFrame,
           AnalysisCore::Handedness hand, double aspectRatio, std::int64_t frameCount,
           const AnalysisCore::ShaftFit::Settings& settings);

/// The shaft of one frame: needs its mask and a pose with both wrists; the grip is the wrists'
/// midpoint and the directions to the elbows and shoulders are avoided.
std::optional<AnalysisCore::ShaftFit::Shaft>
fitFrame(std::int64_t frame, const Masks& masks, const SwingModel::PoseTrack& poseTrack,
         AnalysisCore::Handedness hand, double aspectRatio,
         const std::optional<AnalysisCore::ShaftFit::Shaft>& previous,
         const AnalysisCore::ShaftFit::Settings& settings);

} // namespace ClubTracker

} // namespace ZuruvEri
