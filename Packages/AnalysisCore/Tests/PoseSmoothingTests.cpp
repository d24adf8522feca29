/*
 * Checks the median-of-three filter on pose tracks whose frames hold at most a nose. The helpers
 * build a track from x values, the filter runs on it, and the result is flattened back to a list
 * and compared with medians worked by hand. The cases cover which frames count as neighbours and
 * which joints stay as they were.
 */
#include "AnalysisCore/PoseSmoothing.h"

#include <gtest/gtest.h>

using namespace AnalysisCore;
using SwingModel::PoseFrame;
using SwingModel::PoseJointName;
using SwingModel::PoseTrack;

namespace {

// Setting y to 1 - x lets one number check both coordinates. An empty x gives a frame without the
// joint.
PoseFrame frameAt(std::int64_t number, std::optional<double> x, double confidence = 0.8)
{
    PoseFrame frame;
    frame.frame = number;
    if (x)
        frame.joints[PoseJointName::nose] = {{*x, 1 - *x}, confidence};
    return frame;
}

std::vector<std::optional<double>> xs(const PoseTrack& track)
{
    std::vector<std::optional<double>> out;
    for (const auto& f : track.frames) {
        // A frame without the nose gives an empty entry, so positions in the list still match
        // positions in the track.
        auto it = f.joints.find(PoseJointName::nose);
        out.push_back(it == f.joints.end() ? std::nullopt : std::optional(it->second.point.x));
    }
    return out;
}

PoseTrack trackOf(std::vector<PoseFrame> frames)
{
    return {"swing", std::move(frames), "movenet.thunder.4", 3};
}

TEST(PoseSmoothing, MedianOfEachJointWithItsUnsmoothedNeighbours)
{
    const auto input = trackOf(
        {frameAt(0, 0.1), frameAt(1, 0.9, 0.3), frameAt(2, 0.2), frameAt(3, 0.8), frameAt(4, 0.3)});
    // Frame 1 becomes median(0.1, 0.9, 0.2) = 0.2. If that result were fed into frame 2, it would
    // give median(0.2, 0.2, 0.8) = 0.2 instead of 0.8.
    const auto smoothed = PoseSmoothing::medianOfThree(input);

    // Frame 2 takes the median of 0.9, 0.2, 0.8 (its neighbour as given, not as smoothed).
    EXPECT_EQ(xs(smoothed), (std::vector<std::optional<double>>{0.1, 0.2, 0.8, 0.3, 0.3}));
    const auto& joint = smoothed.frames[1].joints.at(PoseJointName::nose);
    EXPECT_EQ(joint.point.y, 1 - 0.2);
    EXPECT_EQ(joint.confidence, 0.3);
    EXPECT_EQ(smoothed.swingID, input.swingID);
    EXPECT_EQ(smoothed.modelIdentifier, input.modelIdentifier);
    EXPECT_EQ(smoothed.detectedFrameCount, input.detectedFrameCount);
}

TEST(PoseSmoothing, LeavesAJointAloneWithoutBothNeighbours)
{
    struct Case {
        const char* what;
        std::vector<PoseFrame> frames;
        std::vector<std::optional<double>> expected;
    };
    // In the repeated case, frame 2 is median(0.1, 0.3, 0.2) = 0.2; the earlier 0.9 would give
    // 0.3.
    const Case cases[] = {
        {"two frames", {frameAt(0, 0.1), frameAt(1, 0.9)}, {0.1, 0.9}},
        {"joint missing next door",
         {frameAt(0, 0.1), frameAt(1, 0.9), frameAt(2, std::nullopt), frameAt(3, 0.5),
          frameAt(4, 0.2)},
         {0.1, 0.9, std::nullopt, 0.5, 0.2}},
        // Neighbours are found by frame number: frame 2 sits between frames 1 and 3 wherever they
        // are in the list, and frame 5 has no frame 4 or 6.
        {"by frame number",
         {frameAt(3, 0.7), frameAt(1, 0.1), frameAt(2, 0.9), frameAt(5, 0.4)},
         {0.7, 0.1, 0.7, 0.4}},
        // Of two entries numbered 1, the later one is the neighbour.
        {"repeated number",
         {frameAt(0, 0.5), frameAt(1, 0.9), frameAt(1, 0.1), frameAt(2, 0.3), frameAt(3, 0.2)},
         {0.5, 0.5, 0.3, 0.2, 0.2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xs(PoseSmoothing::medianOfThree(trackOf(c.frames))), c.expected) << c.what;
}

} // namespace
