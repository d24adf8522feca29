/*
 * Checks what a pose overlay draws for one video frame, first as the list of shapes it returns and
 * then as pixels of the picture made from it. `trackOf` builds a track with a single pose, the
 * overlay turns that into items for a canvas, and `bonesOf` and `dotsOf` sort the items by their
 * paint. The overlay takes the track by pointer, so the tests keep the track in a local that
 * outlives it. The canvas is 200 × 100; at aspect ratio 2 the video fills it, and a normalized
 * point scales by 200 and 100.
 */
#include "OverlayKit/PoseOverlay.h"
#include "OverlayKit/SystemColors.h"
#include "OverlayTestSupport.h"

#include <gtest/gtest.h>

using namespace OverlayKit;
using namespace OverlayTestSupport;
using SwingModel::PoseFrame;
using SwingModel::PoseJoint;
using SwingModel::PoseTrack;
using J = SwingModel::PoseJointName;

namespace {

// The track has a pose on `frame` alone, so asking an overlay for another frame tests the missing
// pose.
PoseTrack trackOf(std::map<J, PoseJoint> joints, std::int64_t frame = 0)
{
    PoseTrack track;
    track.swingID = "swing";
    track.frames.push_back({frame, std::move(joints)});
    return track;
}

/// The shapes painted with `Paint`: bones are stroked, joint dots filled.
template <class Paint> std::vector<OverlayShape> paintedWith(const std::vector<OverlayItem>& items)
{
    std::vector<OverlayShape> shapes;
    for (const auto& shape : itemsOf<OverlayShape>(items))
        if (std::holds_alternative<Paint>(shape.paint))
            shapes.push_back(shape);
    return shapes;
}

std::vector<OverlayShape> bonesOf(const std::vector<OverlayItem>& items)
{
    return paintedWith<Stroke>(items);
}

std::vector<OverlayShape> dotsOf(const std::vector<OverlayItem>& items)
{
    return paintedWith<Fill>(items);
}

// One bone, neck to left shoulder, at the confidences given.
TEST(PoseOverlay, BonesAndJointsFadeWithTheDetectorsConfidence)
{
    struct Case {
        double neck;
        double shoulder;
        int boneAlpha; // 0: no bone
        int dots;
    };
    // The less certain joint decides the bone: at 0.6 or more it is opaque, from 0.15 it has alpha
    // 115, and below that it is left out. Each dot goes by its own joint, so 0.9 with 0.1 keeps
    // one dot and no bone. The pairs 0.149 and 0.15, and 0.59 and 0.6, pin both limits, which are
    // inclusive.
    const Case cases[] = {
        {0.9, 0.9, 255, 2}, {0.15, 0.9, 115, 2}, {0.6, 0.6, 255, 2},  {0.9, 0.3, 115, 2},
        {0.9, 0.1, 0, 1},   {0.149, 0.1, 0, 0},  {0.59, 0.8, 115, 2},
    };
    for (const auto& c : cases) {
        const PoseTrack track =
            trackOf({{J::neck, {{0.5, 0.2}, c.neck}}, {J::leftShoulder, {{0.5, 0.8}, c.shoulder}}});
        // The joints land on (100, 20) and (100, 80), which puts the probe at (100, 50) halfway
        // along the bone.
        const PoseOverlay overlay{&track, 0, 2};
        const auto items = overlay.items({0, 0, 200, 100});
        const auto bones = bonesOf(items);
        // This has to be an assertion that ends the test, because `bones[0]` is read further down.
        ASSERT_EQ(bones.size(), c.boneAlpha ? 1u : 0u) << c.neck << " " << c.shoulder;
        EXPECT_EQ(dotsOf(items).size(), static_cast<size_t>(c.dots)) << c.neck << " " << c.shoulder;

        // Probed between the dots, on the bone.
        const QImage image = drawn(overlay, 200, 100);
        const QColor cyan = SystemColors::cyan();
        if (c.boneAlpha) {
            EXPECT_TRUE(hasColor(image, 100, 50,
                                 QColor(cyan.red(), cyan.green(), cyan.blue(), c.boneAlpha), 8))
                << c.neck << " " << c.shoulder;
            const auto& stroke = std::get<Stroke>(bones[0].paint);
            EXPECT_EQ(stroke.width, 3);
            EXPECT_EQ(stroke.cap, Qt::RoundCap);
            EXPECT_TRUE(stroke.dash.empty());
        } else {
            EXPECT_EQ(alphaAt(image, 100, 50), 0) << c.neck << " " << c.shoulder;
        }
    }
}

TEST(PoseOverlay, DrawsTheThirteenBonesAndNeverTheFace)
{
    std::map<J, PoseJoint> everything;
    // Walks the enum by number up to its last joint, on a diagonal from 0.1 to 0.82, so every
    // joint lies inside the video and is fully certain.
    for (int j = 0; j <= static_cast<int>(J::rightAnkle); ++j)
        everything[static_cast<J>(j)] = {{0.1 + 0.04 * j, 0.1 + 0.04 * j}, 1};
    const PoseTrack track = trackOf(everything);
    const auto items = PoseOverlay{&track, 0, 2}.items({0, 0, 200, 100});
    EXPECT_EQ(bonesOf(items).size(), 13u);
    EXPECT_EQ(dotsOf(items).size(), 14u) << "19 joints less nose, eyes and ears";

    // Only the face: nothing at all.
    const PoseTrack face = trackOf({{J::nose, {{0.5, 0.5}, 1}},
                                    {J::leftEye, {{0.45, 0.45}, 1}},
                                    {J::rightEar, {{0.55, 0.45}, 1}}});
    EXPECT_TRUE(regionIsEmpty(drawn(PoseOverlay{&face, 0, 2}, 200, 100), QRect(0, 0, 200, 100)));
}

TEST(PoseOverlay, DrawsNothingWithoutAPoseToShow)
{
    const PoseTrack track = trackOf({{J::neck, {{0.5, 0.2}, 1}}, {J::root, {{0.5, 0.8}, 1}}}, 3);
    const PoseTrack empty = trackOf({}, 0);
    const QRectF bounds(0, 0, 200, 100);
    // The control for the lines below: the same track does draw on frame 3, so an empty result
    // there comes from the one thing changed.
    EXPECT_FALSE((PoseOverlay{&track, 3, 2}.items(bounds).empty()));
    EXPECT_TRUE((PoseOverlay{&track, 4, 2}.items(bounds).empty())) << "no pose on frame 4";
    EXPECT_TRUE((PoseOverlay{&empty, 0, 2}.items(bounds).empty())) << "a frame without joints";
    EXPECT_TRUE((PoseOverlay{nullptr, 0, 2}.items(bounds).empty()));
    EXPECT_TRUE((PoseOverlay{&track, 3, 2, false}.items(bounds).empty()));
}

TEST(PoseOverlay, StaysInTheFittedVideoAndFollowsTheRegistration)
{
    const PoseTrack track =
        trackOf({{J::leftHip, {{0.0, 0.5}, 1}}, {J::leftKnee, {{1.0, 0.5}, 1}}});
    // `at(0)` throws when there is no bone, so a missing one fails the test instead of reading
    // past the end.
    const auto endsOf = [](const PoseOverlay& overlay) {
        return bonesOf(overlay.items({0, 0, 200, 100})).at(0).points;
    };
    // Aspect ratio 0.5 in 200 × 100: the video is 50 × 100 from x = 75.
    EXPECT_EQ(endsOf(PoseOverlay{&track, 0, 0.5}), (std::vector<QPointF>{{75, 50}, {125, 50}}));
    // Moved a tenth of the video width to the right.
    EXPECT_EQ(endsOf(PoseOverlay{&track, 0, 0.5, true, AnalysisCore::PoseRegistration{1, 0.1, 0}}),
              (std::vector<QPointF>{{80, 50}, {130, 50}}));
    // The unregistered bone runs from x 75 to 125: 100 is on it, and 60 is in the left bar.
    const QImage image = drawn(PoseOverlay{&track, 0, 0.5}, 200, 100);
    EXPECT_GT(alphaAt(image, 100, 50), 200);
    EXPECT_EQ(alphaAt(image, 60, 50), 0) << "nothing on the pillarbox";
}

} // namespace
