/*
 * Smooths a pose track in place by replacing joint coordinates with a median over three
 * consecutive frame numbers. All original points are first copied into a table, because the loop
 * overwrites the track as it goes and later frames must still see unsmoothed neighbours.
 * `FrameIndex` then maps a frame number to its row in that table, and rows stay in step with the
 * track's positions.
 */
#include "AnalysisCore/PoseSmoothing.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace AnalysisCore::PoseSmoothing {

namespace {

using SwingModel::PoseFrame;
using SwingModel::PoseJointName;

// Works without sorting: for 0.40, 0.90 and 0.42 the two inner minimums are 0.40 and 0.42, and the
// larger, 0.42, is the median.
double medianOf3(double a, double b, double c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

constexpr std::size_t jointCount = SwingModel::RawEnum<PoseJointName>::cases.size();

/// One frame's joint points as given, by joint, so neighbours are read without searching and
/// always with their unsmoothed values.
struct GivenPoints {
    std::array<SwingModel::NormalizedPoint, jointCount> point;
    // Starts all false; a point is meaningful only where its flag here is set.
    std::array<bool, jointCount> present{};
};

/// The position of the entry numbered `number`, the later of two with the same number winning.
/// Tracks numbered by position (every track the detector writes) need no table.
class FrameIndex {
public:
    explicit FrameIndex(const std::vector<PoseFrame>& frames) : count_(frames.size())
    {
        for (std::size_t i = 0; i < frames.size(); ++i)
            if (frames[i].frame != static_cast<std::int64_t>(i)) {
                // One number out of place is enough to need the table for the whole track.
                byPosition_ = false;
                break;
            }
        if (!byPosition_)
            for (std::size_t i = 0; i < frames.size(); ++i)
                byNumber_[frames[i].frame] = i;
    }

    const GivenPoints* find(const std::vector<GivenPoints>& given, std::int64_t number) const
    {
        if (byPosition_) {
            // The negative test must come first, since a negative number cast to unsigned would
            // become huge.
            if (number < 0 || static_cast<std::uint64_t>(number) >= count_)
                return nullptr;
            return &given[static_cast<std::size_t>(number)];
        }
        auto it = byNumber_.find(number);
        return it == byNumber_.end() ? nullptr : &given[it->second];
    }

private:
    std::size_t count_;
    bool byPosition_ = true;
    std::unordered_map<std::int64_t, std::size_t> byNumber_;
};

} // namespace

SwingModel::PoseTrack medianOfThree(SwingModel::PoseTrack&& track)
{
    auto& frames = track.frames;
    if (frames.size() < 3)
        return std::move(track);

    std::vector<GivenPoints> given(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        for (const auto& [name, joint] : frames[i].joints) {
            // The enumerator's value is the array index, so joint values must stay within 0 to
            // jointCount - 1.
            const auto j = static_cast<std::size_t>(name);
            given[i].point[j] = joint.point;
            given[i].present[j] = true;
        }

    const FrameIndex index(frames);
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    for (auto& entry : frames) {
        // At either end of the 64-bit range, the subtraction or addition below would overflow.
        if (entry.joints.empty() || entry.frame == lowest || entry.frame == highest)
            continue;
        const GivenPoints* previous = index.find(given, entry.frame - 1);
        const GivenPoints* next = index.find(given, entry.frame + 1);
        // A gap in the numbering, like the first or last number, leaves the frame unsmoothed.
        if (!previous || !next)
            continue;
        for (auto& [name, joint] : entry.joints) {
            const auto j = static_cast<std::size_t>(name);
            if (!previous->present[j] || !next->present[j])
                continue;
            joint.point.x = medianOf3(previous->point[j].x, joint.point.x, next->point[j].x);
            joint.point.y = medianOf3(previous->point[j].y, joint.point.y, next->point[j].y);
        }
    }
    return std::move(track);
}

SwingModel::PoseTrack medianOfThree(const SwingModel::PoseTrack& track)
{
    return medianOfThree(SwingModel::PoseTrack(track));
}

} // namespace AnalysisCore::PoseSmoothing
