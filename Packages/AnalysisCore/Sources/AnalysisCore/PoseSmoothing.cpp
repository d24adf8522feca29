#include "AnalysisCore/PoseSmoothing.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace AnalysisCore::PoseSmoothing {

namespace {

using SwingModel::PoseFrame;

double medianOf3(double a, double b, double c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

/// The input entries by frame number, the later of two with the same number winning. Tracks
/// numbered by position (every track the detector writes) are looked up without hashing.
class FrameIndex {
public:
    explicit FrameIndex(const std::vector<PoseFrame>& frames) : frames_(frames)
    {
        for (std::size_t i = 0; i < frames.size(); ++i)
            if (frames[i].frame != static_cast<std::int64_t>(i)) {
                byPosition_ = false;
                break;
            }
        if (!byPosition_)
            for (const auto& f : frames)
                byNumber_[f.frame] = &f;
    }

    const PoseFrame* find(std::int64_t number) const
    {
        if (byPosition_) {
            if (number < 0 || number >= static_cast<std::int64_t>(frames_.size()))
                return nullptr;
            return &frames_[static_cast<std::size_t>(number)];
        }
        auto it = byNumber_.find(number);
        return it == byNumber_.end() ? nullptr : it->second;
    }

private:
    const std::vector<PoseFrame>& frames_;
    bool byPosition_ = true;
    std::unordered_map<std::int64_t, const PoseFrame*> byNumber_;
};

} // namespace

SwingModel::PoseTrack medianOfThree(const SwingModel::PoseTrack& track)
{
    if (track.frames.size() < 3)
        return track;

    const FrameIndex index(track.frames);
    SwingModel::PoseTrack smoothed = track;
    for (auto& entry : smoothed.frames) {
        if (entry.joints.empty())
            continue;
        const PoseFrame* previous = entry.frame > INT64_MIN ? index.find(entry.frame - 1) : nullptr;
        const PoseFrame* next = entry.frame < INT64_MAX ? index.find(entry.frame + 1) : nullptr;
        if (!previous || !next)
            continue;
        for (auto& [name, joint] : entry.joints) {
            auto before = previous->joints.find(name);
            auto after = next->joints.find(name);
            if (before == previous->joints.end() || after == next->joints.end())
                continue;
            joint.point.x = medianOf3(before->second.point.x, joint.point.x, after->second.point.x);
            joint.point.y = medianOf3(before->second.point.y, joint.point.y, after->second.point.y);
        }
    }
    return smoothed;
}

} // namespace AnalysisCore::PoseSmoothing
