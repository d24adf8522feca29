/*
 * Checks how a pose turns into guide marks: which layers and presets there are, which joints a
 * layer needs, and where, how solidly and on which frames its lines and boxes are drawn. The pose
 * usually comes from golfer, has a joint or two changed, and goes to PoseGuides::marks with an
 * optional reference pose, a set of layers and the frame's width over height. Live layers read the
 * current pose and bind to its frame. Reference layers read the reference pose, or the current one
 * if there is none, and bind to all frames.
 */
#include "AnalysisCore/GuideLayer.h"
#include "AnalysisCore/PoseGuides.h"
#include "SwingModel/JsonCoding.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace AnalysisCore;
using SwingModel::Annotation;
using SwingModel::NormalizedPoint;
using SwingModel::PoseFrame;
using SwingModel::PoseJointName;
using J = PoseJointName;
using Layers = std::set<GuideLayer>;

namespace {

/// A golfer facing right on frame `frame`: face up and to the right of the neck, torso 0.3 tall.
PoseFrame golfer(std::int64_t frame, double confidence = 0.9)
{
    PoseFrame pose;
    pose.frame = frame;
    // One confidence for all joints means a test that lowers a single joint makes it the weakest.
    // No ears are set here, so a test that wants one has to add it.
    auto set = [&](J name, double x, double y) { pose.joints[name] = {{x, y}, confidence}; };
    set(J::nose, 0.56, 0.22);
    set(J::leftEye, 0.55, 0.21);
    set(J::rightEye, 0.57, 0.21);
    set(J::neck, 0.50, 0.30);
    set(J::leftShoulder, 0.45, 0.30);
    set(J::rightShoulder, 0.55, 0.30);
    set(J::root, 0.50, 0.60);
    set(J::leftHip, 0.46, 0.60);
    set(J::rightHip, 0.54, 0.60);
    set(J::leftKnee, 0.45, 0.75);
    set(J::rightKnee, 0.55, 0.75);
    set(J::leftAnkle, 0.44, 0.90);
    set(J::rightAnkle, 0.56, 0.90);
    return pose;
}

// Keeps the order of the marks, so comparing id lists also checks the order in which the layers
// come out.
std::vector<std::string> idsOf(const std::vector<Annotation>& marks)
{
    std::vector<std::string> ids;
    for (const auto& m : marks)
        ids.push_back(m.id);
    return ids;
}

// Coordinates are compared with a tolerance because some are computed, such as 0.50 - 0.45 * 0.3.
// The size check keeps the loop from reading past a shorter list; when it fails it leaves only
// this helper, and the calling test goes on.
void expectPoints(const std::vector<NormalizedPoint>& actual,
                  const std::vector<NormalizedPoint>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-12) << "point " << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-12) << "point " << i;
    }
}

} // namespace

TEST(GuideLayer, PanelTextsColoursAndRequiredJoints)
{
    struct Row {
        GuideLayer layer;
        std::string_view raw, title, detail, colour;
        bool reference;
        // Not always the whole condition for drawing: head lists just the neck, yet its box also
        // needs a face point such as the nose, an eye or an ear.
        std::vector<J> joints;
    };
    // The rows stand in the enum's case order, because the layers collected from them are compared
    // with allCases as a list. A new layer needs its row at the matching place.
    const std::vector<Row> rows{
        {GuideLayer::shoulders,
         "shoulders",
         "Shoulders",
         "Shoulder tilt and turn",
         "#00E5FFFF",
         false,
         {J::leftShoulder, J::rightShoulder}},
        {GuideLayer::hips,
         "hips",
         "Hips",
         "Hip line and slide",
         "#FF9F0AFF",
         false,
         {J::leftHip, J::rightHip}},
        {GuideLayer::spine,
         "spine",
         "Spine",
         "Posture, pelvis to neck",
         "#BF5AF2FF",
         false,
         {J::root, J::neck}},
        {GuideLayer::knees,
         "knees",
         "Knees",
         "Knee flex and sway",
         "#FF6482FF",
         false,
         {J::leftKnee, J::rightKnee}},
        {GuideLayer::stance,
         "stance",
         "Stance",
         "Stance width and foot line",
         "#64D2FFFF",
         false,
         {J::leftAnkle, J::rightAnkle}},
        {GuideLayer::head,
         "head",
         "Head",
         "Head box, fixed at address",
         "#30D158FF",
         true,
         {J::neck}},
        {GuideLayer::tushLine,
         "tushLine",
         "Tush line",
         "Early extension \u2014 vertical behind the hips, fixed",
         "#A2845EFF",
         true,
         {J::root, J::nose, J::leftShoulder, J::rightShoulder, J::leftHip, J::rightHip}},
        {GuideLayer::hipLines,
         "hipLines",
         "Hip lines",
         "Sway and turn \u2014 hip verticals, fixed",
         "#5E5CE6FF",
         true,
         {J::leftHip, J::rightHip}},
        {GuideLayer::coreBox,
         "coreBox",
         "Core box",
         "Upper-body stability \u2014 torso box, fixed",
         "#66D4CFFF",
         true,
         {J::leftShoulder, J::rightShoulder, J::leftHip, J::rightHip}},
    };
    std::vector<GuideLayer> order;
    for (const auto& r : rows)
        order.push_back(r.layer);
    EXPECT_EQ(SwingModel::allCases<GuideLayer>(), order);
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.raw));
        EXPECT_EQ(SwingModel::rawValue(r.layer), r.raw);
        EXPECT_EQ(SwingModel::fromRaw<GuideLayer>(r.raw), r.layer);
        EXPECT_EQ(title(r.layer), r.title);
        EXPECT_EQ(detail(r.layer), r.detail);
        // Layers differ in colour alone; 2.0 and the pair 6.0, 4.0 are the same for every row.
        EXPECT_EQ(style(r.layer),
                  (Annotation::Style{std::string(r.colour), 2.0, std::vector<double>{6.0, 4.0}}));
        EXPECT_EQ(isReference(r.layer), r.reference);
        EXPECT_EQ(requiredJoints(r.layer), r.joints);
    }
    // Raw values are case-sensitive: "spine" is a layer, while "Spine", its title, gives nothing.
    EXPECT_EQ(SwingModel::fromRaw<GuideLayer>("Spine"), std::nullopt);
    EXPECT_EQ(SwingModel::encodeJsonText(GuideLayer::tushLine), "\"tushLine\"");
}

TEST(GuideLayer, PresetsTitlesLayersAndSuggestions)
{
    using enum GuideLayer;
    struct Row {
        GuideLayerPreset preset;
        std::string_view raw, title;
        // A set, so the order in which a row names its layers does not matter.
        Layers layers;
    };
    // The expected set for the everything preset is built from allCases, so a layer added to the
    // enum must join that preset too. The separate check for nine layers has to be raised by hand.
    const auto all = SwingModel::allCases<GuideLayer>();
    const std::vector<Row> rows{
        {GuideLayerPreset::clean, "clean", "None", {}},
        {GuideLayerPreset::faceOn, "faceOn", "Face on", {shoulders, hips, head, hipLines}},
        {GuideLayerPreset::downTheLine,
         "downTheLine",
         "Down the line",
         {spine, shoulders, head, tushLine}},
        {GuideLayerPreset::posture, "posture", "Posture", {spine, knees, stance, tushLine}},
        {GuideLayerPreset::rotation, "rotation", "Turn", {shoulders, hips, coreBox}},
        {GuideLayerPreset::everything, "everything", "All", Layers(all.begin(), all.end())},
    };
    std::vector<GuideLayerPreset> order;
    for (const auto& r : rows)
        order.push_back(r.preset);
    EXPECT_EQ(SwingModel::allCases<GuideLayerPreset>(), order);
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.raw));
        EXPECT_EQ(SwingModel::rawValue(r.preset), r.raw);
        EXPECT_EQ(title(r.preset), r.title);
        EXPECT_EQ(presetLayers(r.preset), r.layers);
    }
    EXPECT_EQ(presetLayers(GuideLayerPreset::everything).size(), 9u);
    // Neither the capitalised raw value nor, by the same rule, the title "Turn" is a key; only the
    // exact raw value finds the preset.
    EXPECT_EQ(SwingModel::fromRaw<GuideLayerPreset>("Rotation"), std::nullopt);
    EXPECT_EQ(SwingModel::fromRaw<GuideLayerPreset>("rotation"), GuideLayerPreset::rotation);

    EXPECT_EQ(suggestedPreset(SwingModel::ViewAngle::downTheLine), GuideLayerPreset::downTheLine);
    EXPECT_EQ(suggestedPreset(SwingModel::ViewAngle::faceOn), GuideLayerPreset::faceOn);
    // With no known view angle the suggestion falls back to the rotation preset.
    EXPECT_EQ(suggestedPreset(SwingModel::ViewAngle::unknown), GuideLayerPreset::rotation);
}

TEST(PoseGuides, NothingForNoLayersOrMissingJoints)
{
    // The pose is complete here, so the empty set of layers is the only reason for the empty
    // result.
    EXPECT_TRUE(PoseGuides::marks(golfer(3), std::nullopt, {}, 16.0 / 9).empty());

    // Passed as both current and reference pose, so that live and fixed layers alike find no
    // joints.
    PoseFrame empty;
    empty.frame = 3;
    EXPECT_TRUE(
        PoseGuides::marks(empty, empty, presetLayers(GuideLayerPreset::everything), 1.5).empty());

    // One shoulder missing silences every layer that needs it, and only those.
    auto pose = golfer(3);
    pose.joints.erase(J::rightShoulder);
    auto marks =
        PoseGuides::marks(pose, std::nullopt, presetLayers(GuideLayerPreset::everything), 1.5);
    // Shoulders, tush line and core box are the three that drop out. An id holds the layer, the
    // frame the pose came from and an index within the layer; the hip verticals are two marks and
    // so use 0 and 1.
    EXPECT_EQ(idsOf(marks),
              (std::vector<std::string>{"guide-hips-3-0", "guide-spine-3-0", "guide-knees-3-0",
                                        "guide-stance-3-0", "guide-head-3-0", "guide-hipLines-3-0",
                                        "guide-hipLines-3-1"}));
}

TEST(PoseGuides, WeakestRequiredJointSetsTheOpacity)
{
    struct Case {
        double weakest;
        std::optional<double> opacity; // nothing: not drawn
    };
    // Both limits belong to the upper step: 0.1499 draws nothing while 0.15 draws at 0.45, and
    // 0.5999 is still dimmed while 0.6 is solid. Between the limits the opacity stays flat and
    // does not grow with the confidence.
    const Case cases[] = {{0.1, std::nullopt}, {0.1499, std::nullopt}, {0.15, 0.45},
                          {0.3, 0.45},         {0.5999, 0.45},         {0.6, 1.0},
                          {0.95, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weakest);
        auto pose = golfer(4);
        // The left hip stays at 0.9, so in the 0.95 case it is the left hip that is weakest; the
        // result is solid either way.
        pose.joints[J::rightHip].confidence = c.weakest;
        // The hip line needs the weak hip; the shoulder line does not and stays solid.
        auto marks =
            PoseGuides::marks(pose, std::nullopt, {GuideLayer::hips, GuideLayer::shoulders}, 1.0);
        ASSERT_FALSE(marks.empty());
        // The shoulder mark comes first although the call names hips first: the order follows the
        // layers, not the way the set was written.
        EXPECT_EQ(marks[0].id, "guide-shoulders-4-0");
        EXPECT_EQ(marks[0].opacity, 1.0);
        if (c.opacity) {
            ASSERT_EQ(marks.size(), 2u);
            EXPECT_EQ(marks[1].id, "guide-hips-4-0");
            EXPECT_EQ(marks[1].opacity, *c.opacity);
        } else {
            EXPECT_EQ(marks.size(), 1u);
        }
    }
    // A joint the head box does not need (the ear) never dims it.
    auto pose = golfer(4);
    // 0.05 is below the 0.15 at which a required joint would remove the mark altogether, so if
    // ears counted, the box would be gone and not merely dimmed.
    pose.joints[J::leftEar] = {{0.52, 0.22}, 0.05};
    auto head = PoseGuides::marks(pose, std::nullopt, {GuideLayer::head}, 1.0);
    ASSERT_EQ(head.size(), 1u);
    EXPECT_EQ(head[0].opacity, 1.0);
}

TEST(PoseGuides, LiveLayersFollowTheFrameReferenceLayersHoldTheAddressPose)
{
    // The two poses have different frame numbers, so ids and sourceFrame tell which pose a mark
    // was made from. The joints moved below make the points tell the same.
    auto address = golfer(2);
    auto current = golfer(40);
    current.joints[J::leftShoulder].point = {0.40, 0.35};
    current.joints[J::rightHip].point = {0.58, 0.62};

    auto marks = PoseGuides::marks(current, address, {GuideLayer::hipLines, GuideLayer::shoulders},
                                   16.0 / 9);
    ASSERT_EQ(marks.size(), 3u);

    const auto& shoulders = marks[0];
    EXPECT_EQ(shoulders.id, "guide-shoulders-40-0");
    EXPECT_EQ(shoulders.kind, Annotation::Kind::line);
    // A live mark shows on its own frame only, since its points are true for that frame alone.
    EXPECT_EQ(shoulders.binding, Annotation::Binding::single(40));
    EXPECT_EQ(shoulders.sourceFrame, 40);
    EXPECT_EQ(shoulders.style, style(GuideLayer::shoulders));
    EXPECT_EQ(shoulders.anchor, std::nullopt);
    EXPECT_EQ(shoulders.text, std::nullopt);
    expectPoints(shoulders.points, {{0.40, 0.35}, {0.55, 0.30}});

    // Hip verticals stand where the hips were at address, not where they are now.
    EXPECT_EQ(marks[1].id, "guide-hipLines-2-0");
    // The binding covers every frame, while sourceFrame still records the address frame the points
    // were taken from.
    EXPECT_EQ(marks[1].binding, Annotation::Binding::all());
    EXPECT_EQ(marks[1].sourceFrame, 2);
    // Each vertical takes only x from its hip and runs the full height of the picture, from y 0 to
    // y 1.
    expectPoints(marks[1].points, {{0.46, 0}, {0.46, 1}});
    EXPECT_EQ(marks[2].id, "guide-hipLines-2-1");
    expectPoints(marks[2].points, {{0.54, 0}, {0.54, 1}});

    for (const auto& m : marks)
        EXPECT_NO_THROW(m.validate()) << m.id;

    // The reference pose alone decides a fixed layer: its weak hip dims the hip verticals, and
    // a joint it lacks silences the core box even though the current pose has that joint.
    auto weakAddress = address;
    weakAddress.joints[J::rightHip].confidence = 0.3;
    weakAddress.joints.erase(J::leftShoulder);
    auto held = PoseGuides::marks(
        current, weakAddress, {GuideLayer::hipLines, GuideLayer::coreBox, GuideLayer::hips}, 1.0);
    // The hips layer is live and reads the current pose, where both hips have 0.9, so it stays
    // solid. Both verticals drop to 0.45, the left one too, because the weakest joint counts for
    // the layer as a whole.
    EXPECT_EQ(idsOf(held), (std::vector<std::string>{"guide-hips-40-0", "guide-hipLines-2-0",
                                                     "guide-hipLines-2-1"}));
    EXPECT_EQ(held[0].opacity, 1.0);
    EXPECT_EQ(held[1].opacity, 0.45);
    EXPECT_EQ(held[2].opacity, 0.45);
}

TEST(PoseGuides, WithoutAReferenceTheFixedLayersUseTheCurrentPoseYetStayOnEveryFrame)
{
    auto marks =
        PoseGuides::marks(golfer(12), std::nullopt, {GuideLayer::head, GuideLayer::hipLines}, 1.0);
    EXPECT_EQ(idsOf(marks), (std::vector<std::string>{"guide-head-12-0", "guide-hipLines-12-0",
                                                      "guide-hipLines-12-1"}));
    // Frame 12 stands in for the missing reference, which is why it appears as the source; that
    // does not turn a fixed layer into a live one.
    for (const auto& m : marks) {
        EXPECT_EQ(m.binding, Annotation::Binding::all());
        EXPECT_EQ(m.sourceFrame, 12);
    }
    EXPECT_EQ(marks[0].kind, Annotation::Kind::rect);
}

TEST(PoseGuides, HeadBoxKeepsItsShapeOnThePictureWhateverTheFrameProportions)
{
    struct Frame {
        double width, height;
    };
    for (auto frame : {Frame{1920, 1080}, Frame{1080, 1920}, Frame{1000, 1000}}) {
        SCOPED_TRACE(frame.width);
        // Only this ratio reaches marks, never the pixel size. That is enough, because the box is
        // sized relative to a distance within the same picture.
        const double aspect = frame.width / frame.height;
        auto pose = golfer(0);
        auto marks = PoseGuides::marks(pose, std::nullopt, {GuideLayer::head}, aspect);
        ASSERT_EQ(marks.size(), 1u);
        const auto& box = marks[0].points;
        ASSERT_EQ(box.size(), 2u);

        // Face centre: mean of nose and eyes. Measure everything in pixels.
        const NormalizedPoint centre{(0.56 + 0.55 + 0.57) / 3, (0.22 + 0.21 + 0.21) / 3};
        // The distance has to be taken in pixels, as one unit of x and one of y differ in length
        // unless the frame is square. At 1000 by 1000 the neck is 60 across and about 86.7 down
        // from the centre, so about 105.4 away, and the box is about 115.9 wide and 111.7 high.
        const double neckPixels =
            std::hypot((0.50 - centre.x) * frame.width, (0.30 - centre.y) * frame.height);
        EXPECT_NEAR((box[1].x - box[0].x) * frame.width, 1.1 * neckPixels, 1e-9);
        EXPECT_NEAR((box[1].y - box[0].y) * frame.height, 1.06 * neckPixels, 1e-9);
        EXPECT_NEAR((box[0].x + box[1].x) / 2, centre.x, 1e-12);
        EXPECT_NEAR((box[0].y + box[1].y) / 2, centre.y, 1e-12);
        // The first point is the corner with the smaller x and y, the second the one with the
        // larger.
        EXPECT_LT(box[0].x, box[1].x);
        EXPECT_LT(box[0].y, box[1].y);
    }
}

TEST(PoseGuides, HeadBoxNeedsAFacePointAndTheNeck)
{
    // golfer has no ears, so removing these three leaves no face point at all, while the neck is
    // still there.
    auto faceless = golfer(5);
    for (auto name : {J::nose, J::leftEye, J::rightEye})
        faceless.joints.erase(name);
    EXPECT_TRUE(PoseGuides::marks(faceless, std::nullopt, {GuideLayer::head}, 1.0).empty());

    auto neckless = golfer(5);
    neckless.joints.erase(J::neck);
    EXPECT_TRUE(PoseGuides::marks(neckless, std::nullopt, {GuideLayer::head}, 1.0).empty());

    // A single ear is enough; the face point sitting on the neck gives a box of no size.
    auto earOnly = faceless;
    // Placed exactly on the neck, so the distance that sizes the box is zero and both corners fall
    // on the same point. The mark is still returned.
    earOnly.joints[J::rightEar] = {{0.50, 0.30}, 0.9};
    auto marks = PoseGuides::marks(earOnly, std::nullopt, {GuideLayer::head}, 1.0);
    ASSERT_EQ(marks.size(), 1u);
    expectPoints(marks[0].points, {{0.50, 0.30}, {0.50, 0.30}});

    // A frame without proportions draws no box rather than one of not-a-number corners.
    for (double aspect : {0.0, -1.0, std::nan("")})
        EXPECT_TRUE(PoseGuides::marks(golfer(5), std::nullopt, {GuideLayer::head}, aspect).empty());
}

TEST(PoseGuides, TushLineStandsBehindThePelvisAwayFromTheFace)
{
    // Torso: shoulders' midpoint (0.50, 0.30), hips' midpoint (0.50, 0.60): length 0.3.
    struct Case {
        double noseX;
        double lineX;
    };
    // The offset is 0.45 of the torso length, 0.135 here, which puts the line at 0.365 or 0.635.
    // It is added to x as it stands, even at 16/9, and is not adjusted for the frame's proportions
    // as the head box is.
    const Case cases[] = {
        {0.56, 0.50 - 0.45 * 0.3}, // facing right: line on the left
        {0.40, 0.50 + 0.45 * 0.3}, // facing left: line on the right
        {0.50, 0.50 + 0.45 * 0.3}, // nose straight above the root: right
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.noseX);
        auto pose = golfer(7);
        // Only the nose moves. With it at 0.40 the eyes are still right of the root, so the line
        // changing sides shows that the nose alone decides the direction.
        pose.joints[J::nose].point.x = c.noseX;
        auto marks = PoseGuides::marks(pose, std::nullopt, {GuideLayer::tushLine}, 16.0 / 9);
        ASSERT_EQ(marks.size(), 1u);
        EXPECT_EQ(marks[0].id, "guide-tushLine-7-0");
        EXPECT_EQ(marks[0].kind, Annotation::Kind::line);
        expectPoints(marks[0].points, {{c.lineX, 0}, {c.lineX, 1}});
    }

    // Shoulders' and hips' midpoints together: no torso length, no line.
    auto folded = golfer(7);
    // Both midpoints now lie at (0.50, 0.60). Unlike the head box of no size, a tush line with no
    // torso length is left out.
    folded.joints[J::leftShoulder].point = {0.46, 0.60};
    folded.joints[J::rightShoulder].point = {0.54, 0.60};
    EXPECT_TRUE(PoseGuides::marks(folded, std::nullopt, {GuideLayer::tushLine}, 1.0).empty());
}

TEST(PoseGuides, CoreBoxSpansTheFourTorsoJoints)
{
    // After the two changes each edge comes from a different joint: left 0.44 from the left
    // shoulder, top 0.30 from the right shoulder, right 0.57 from the right hip and bottom 0.60
    // from the left hip. A box built from one diagonal pair would not match.
    auto pose = golfer(9);
    pose.joints[J::leftShoulder].point = {0.44, 0.33};
    pose.joints[J::rightHip].point = {0.57, 0.58};
    auto marks = PoseGuides::marks(pose, std::nullopt, {GuideLayer::coreBox}, 1.0);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].kind, Annotation::Kind::rect);
    expectPoints(marks[0].points, {{0.44, 0.30}, {0.57, 0.60}});
}

TEST(PoseGuides, ReferencePoseIsTheAddressPoseElseTheFirstWithABody)
{
    SwingModel::PoseTrack track;
    for (std::int64_t i = 0; i < 6; ++i) {
        PoseFrame f;
        f.frame = i;
        // Frames 0 and 1 stay without joints, so frame 2 is the first with a body and the expected
        // fallback.
        if (i >= 2)
            f = golfer(i);
        track.frames.push_back(f);
    }
    EXPECT_EQ(PoseGuides::reference(track, 4)->frame, 4);
    EXPECT_EQ(PoseGuides::reference(track, 1)->frame, 2);  // address pose has no body
    EXPECT_EQ(PoseGuides::reference(track, 99)->frame, 2); // no such frame
    EXPECT_EQ(PoseGuides::reference(track, std::nullopt)->frame, 2);

    // Leaves just the two frames without joints, so neither the address frame nor the search for a
    // first body finds a pose.
    track.frames.resize(2);
    EXPECT_EQ(PoseGuides::reference(track, 0), std::nullopt);
    EXPECT_EQ(PoseGuides::reference(SwingModel::PoseTrack{}, 0), std::nullopt);
}
