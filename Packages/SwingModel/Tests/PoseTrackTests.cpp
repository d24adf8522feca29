/*
 * Checks how poses are found in a track, written to JSON and read back, and how joints and
 * confidences turn into what is drawn. Small tracks and frames are built in place and compared
 * whole, so a wrong number, joint or confidence shows up as an inequality. The coding tests go
 * both ways against literal JSON, then feed in damaged text and compare the kind, path and message
 * of the failure. The skeleton and confidence tests fix exact tables, so a change to a bone or a
 * threshold has to be made here as well.
 */
#include "DecodingFailure.h"
#include "SwingModel/JsonCoding.h"
#include "SwingModel/PoseConfidence.h"
#include "SwingModel/PoseSkeleton.h"
#include "SwingModel/PoseTrack.h"

#include <gtest/gtest.h>

using namespace SwingModel;
using SwingModelTest::expectDecodingFailure;
using Kind = DecodingError::Kind;
using J = PoseJointName;

namespace {

// The frame has one joint at a fixed point, so frames differ only by number and confidence. Tests
// that repeat a number pass different confidences to see which of the entries was returned.
PoseFrame frameWith(std::int64_t number, double confidence = 0.9)
{
    return {number, {{J::nose, {{0.5, 0.2}, confidence}}}};
}

TEST(PoseJointName, RawValuesAreTheCaseNamesInDeclarationOrder)
{
    const std::vector<std::string> expected = {
        "nose",       "neck",      "root",         "leftEye",       "rightEye",
        "leftEar",    "rightEar",  "leftShoulder", "rightShoulder", "leftElbow",
        "rightElbow", "leftWrist", "rightWrist",   "leftHip",       "rightHip",
        "leftKnee",   "rightKnee", "leftAnkle",    "rightAnkle"};
    // Cases and expected names are compared index by index, so moving a case in the enumeration
    // fails here even if its name is unchanged. The size is asserted first because the loop
    // indexes both lists.
    auto cases = allCases<PoseJointName>();
    ASSERT_EQ(cases.size(), expected.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(rawValue(cases[i]), expected[i]);
        EXPECT_EQ(fromRaw<PoseJointName>(expected[i]), cases[i]);
        EXPECT_EQ(toJson(cases[i]), Json(expected[i]));
    }
    // Names are matched exactly: neither another capitalisation nor another word separator is
    // accepted, and an unknown name gives an empty result.
    EXPECT_EQ(fromRaw<PoseJointName>("LeftWrist"), std::nullopt);
    EXPECT_EQ(fromRaw<PoseJointName>("left_wrist"), std::nullopt);
}

TEST(PoseTrack, LooksUpFramesByNumber)
{
    PoseTrack byPosition{"S", {frameWith(0), frameWith(1), frameWith(2)}, "m", 3};
    for (std::int64_t n = 0; n < 3; ++n)
        EXPECT_EQ(byPosition.pose(n), byPosition.frames[static_cast<std::size_t>(n)]);

    // Number 4 sits at position 2, past the last index when used as a position, so it can only be
    // found by its number. Number 3 lies between two entries and gives nothing, not the nearest
    // frame.
    PoseTrack sparse{"S", {frameWith(0), frameWith(2), frameWith(4)}, "m", 3};
    EXPECT_EQ(sparse.pose(4), frameWith(4));
    EXPECT_EQ(sparse.pose(3), std::nullopt);
    EXPECT_EQ(sparse.pose(-1), std::nullopt);
    EXPECT_EQ(sparse.pose(99), std::nullopt);

    // A negative number is found by scanning when an entry carries it.
    PoseTrack negative{"S", {frameWith(0), frameWith(-1)}, "m", 2};
    EXPECT_EQ(negative.pose(-1), frameWith(-1));

    // Shared numbers: the entry at position n wins when its number is n, else the earliest.
    PoseTrack shared{"S", {frameWith(1, 0.1), frameWith(1, 0.2), frameWith(1, 0.3)}, "m", 3};
    // Position 1 itself carries number 1, so its entry with confidence 0.2 wins over the earlier
    // one with 0.1.
    EXPECT_EQ(shared.pose(1), frameWith(1, 0.2));
    PoseTrack sharedOff{
        "S", {frameWith(2, 0.1), frameWith(0), frameWith(5), frameWith(2, 0.4)}, "m", 4};
    // Position 2 carries number 5, so the position does not settle it. The earliest entry numbered
    // 2 is at position 0 with 0.1, ahead of the one at position 3 with 0.4.
    EXPECT_EQ(sharedOff.pose(2), frameWith(2, 0.1));
}

TEST(PoseTrack, DetectionRateAndObservation)
{
    // A track without frames has a rate of zero, not the undefined result of dividing by its frame
    // count.
    EXPECT_EQ(PoseTrack{}.detectionRate(), 0.0);
    // None of the sixty frames has a joint, so the 0.5 can only come from the stored count: 30 /
    // 60.
    PoseTrack half{"S", std::vector<PoseFrame>(60), "m", 30};
    EXPECT_DOUBLE_EQ(half.detectionRate(), 0.5);
    EXPECT_FALSE(PoseFrame{}.hasObservation());
    EXPECT_TRUE(frameWith(0).hasObservation());
}

TEST(PoseTrack, CodesJointsAsAFlatArrayOfPairs)
{
    PoseTrack track{
        "A1B2", {{0, {}}, {1, {{J::leftWrist, {{0.25, 0.5}, 0.75}}}}}, "movenet.thunder.4", 1};
    const Json expected = Json::parse(R"({
        "swingID": "A1B2",
        "frames": [
            {"frame": 0, "joints": []},
            {"frame": 1, "joints": [
                "leftWrist", {"point": {"x": 0.25, "y": 0.5}, "confidence": 0.75}]}
        ],
        "modelIdentifier": "movenet.thunder.4",
        "detectedFrameCount": 1})");
    EXPECT_EQ(toJson(track), expected);
    EXPECT_EQ(fromJson<PoseTrack>(expected), track);

    // Every joint survives a round trip, whatever order the pairs are written in.
    PoseFrame full{42, {}};
    // The x coordinate grows with the number of joints already stored, so each joint gets its own
    // point and a value paired with the wrong name would be noticed.
    for (auto name : allCases<PoseJointName>())
        full.joints[name] = {{0.01 * static_cast<double>(full.joints.size()), 0.5}, 0.5};
    // Nineteen joints take two array entries each, a name and then its value: 38.
    EXPECT_EQ(toJson(full)["joints"].size(), 38u);
    EXPECT_EQ(decodeJsonText<PoseFrame>(encodeJsonText(full)), full);

    // Pairs are read in any order; a joint named twice keeps its later value.
    auto frame = decodeJsonText<PoseFrame>(R"({"frame": 7, "joints": [
        "root", {"point": {"x": 0.1, "y": 0.2}, "confidence": 0.3},
        "nose", {"point": {"x": 0.4, "y": 0.5}, "confidence": 0.6},
        "root", {"point": {"x": 0.7, "y": 0.8}, "confidence": 0.9}], "extra": true})");
    // The unknown key "extra" does not make the frame fail; it is passed over.
    EXPECT_EQ(frame, (PoseFrame{7, {{J::nose, {{0.4, 0.5}, 0.6}}, {J::root, {{0.7, 0.8}, 0.9}}}}));
}

TEST(PoseTrack, DecodingFailures)
{
    // A well-formed joint value, spliced into the texts below so that the failure comes from what
    // surrounds it.
    const std::string joint = R"({"point": {"x": 0.1, "y": 0.2}, "confidence": 0.3})";
    struct Case {
        std::string text;
        SwingModelTest::ExpectedFailure want;
    };
    // Path indices count entries of the flat array, so the first name is Index 0 and its value
    // Index 1. A missing key is reported at the object that lacks it, while a null or a wrong type
    // is reported at the key itself. The second "chin" case also lacks a confidence, yet the name
    // is what is reported: it is checked before its value.
    const std::vector<Case> frameCases = {
        {R"({"frame": 0, "joints": ["nose", )" + joint + R"(, "neck"]})",
         {Kind::dataCorrupted,
          {"joints"},
          "Expected collection of key-value pairs; encountered odd-length array instead."}},
        {R"({"frame": 0, "joints": ["chin", )" + joint + "]}",
         {Kind::dataCorrupted,
          {"joints", "Index 0"},
          "Cannot initialize PoseJointName from invalid String value chin"}},
        {R"({"frame": 0, "joints": ["chin", {"point": {"x": 0.1, "y": 0.2}}]})",
         {Kind::dataCorrupted,
          {"joints", "Index 0"},
          "Cannot initialize PoseJointName from invalid String value chin"}},
        {R"({"frame": 0, "joints": [3, )" + joint + "]}",
         {Kind::typeMismatch,
          {"joints", "Index 0"},
          "Expected to decode String but found a number instead."}},
        {R"({"frame": 0, "joints": ["nose", {"point": {"x": 0.1, "y": 0.2}}]})",
         {Kind::keyNotFound,
          {"joints", "Index 1"},
          "No value associated with key \"confidence\"."}},
        {R"({"frame": 0, "joints": {"nose": )" + joint + "}}",
         {Kind::typeMismatch,
          {"joints"},
          "Expected to decode an array but found a dictionary instead."}},
        {R"({"frame": 0, "joints": null})",
         {Kind::valueNotFound,
          {"joints"},
          "Expected a value for key \"joints\" but found null instead."}},
        {R"({"frame": 1.5, "joints": []})",
         {Kind::typeMismatch, {"frame"}, "Expected to decode Int64 but found a number instead."}},
        {R"({"joints": []})", {Kind::keyNotFound, {}, "No value associated with key \"frame\"."}},
    };
    for (const auto& c : frameCases)
        expectDecodingFailure<PoseFrame>(c.text, c.want);

    // A bad frame fails the whole track.
    expectDecodingFailure<PoseTrack>(
        R"({"swingID": "S", "frames": [{"frame": 0, "joints": []}, {"frame": 1, "joints": ["nose"]}],
            "modelIdentifier": "m", "detectedFrameCount": 1})",
        {Kind::dataCorrupted,
         {"frames", "Index 1", "joints"},
         "Expected collection of key-value pairs; encountered odd-length array instead."});
    expectDecodingFailure<PoseTrack>(
        R"({"swingID": "S", "frames": [], "modelIdentifier": "m"})",
        {Kind::keyNotFound, {}, "No value associated with key \"detectedFrameCount\"."});
}

TEST(PoseSkeleton, BonesAndDrawnJoints)
{
    // The list is compared whole, so the order of the bones and the order of the two joints in
    // each bone both count.
    const std::vector<PoseSkeleton::Bone> expected = {{J::neck, J::leftShoulder},
                                                      {J::neck, J::rightShoulder},
                                                      {J::leftShoulder, J::leftElbow},
                                                      {J::leftElbow, J::leftWrist},
                                                      {J::rightShoulder, J::rightElbow},
                                                      {J::rightElbow, J::rightWrist},
                                                      {J::neck, J::root},
                                                      {J::root, J::leftHip},
                                                      {J::root, J::rightHip},
                                                      {J::leftHip, J::leftKnee},
                                                      {J::leftKnee, J::leftAnkle},
                                                      {J::rightHip, J::rightKnee},
                                                      {J::rightKnee, J::rightAnkle}};
    EXPECT_EQ(PoseSkeleton::bones(), expected);

    const auto& drawn = PoseSkeleton::drawnJoints();
    // Nineteen joints less the five of the face leave fourteen, the same fourteen that the
    // thirteen bones above connect.
    EXPECT_EQ(drawn.size(), 14u);
    for (auto face : {J::nose, J::leftEye, J::rightEye, J::leftEar, J::rightEar})
        EXPECT_FALSE(drawn.contains(face)) << rawValue(face);
}

TEST(PoseConfidence, TiersHaveStrictThresholds)
{
    using R = PoseConfidence::Rendering;
    struct Case {
        double confidence;
        R rendering;
        double opacity;
    };
    // Each threshold belongs to the tier above it: 0.1499 is hidden and 0.15 dimmed, 0.5999 is
    // dimmed and 0.6 solid.
    for (const auto& c : std::vector<Case>{{0.0, R::hidden, 0.0},
                                           {0.1, R::hidden, 0.0},
                                           {0.1499, R::hidden, 0.0},
                                           {0.15, R::dimmed, 0.45},
                                           {0.3, R::dimmed, 0.45},
                                           {0.5999, R::dimmed, 0.45},
                                           {0.6, R::solid, 1.0},
                                           {1.0, R::solid, 1.0}}) {
        EXPECT_EQ(PoseConfidence::rendering(c.confidence), c.rendering) << c.confidence;
        // Opacity is a fixed value per tier and does not follow the confidence within it, so 0.15
        // and 0.5999 both give 0.45 and exact comparison is sound.
        EXPECT_EQ(PoseConfidence::opacity(c.confidence), c.opacity) << c.confidence;
    }
}

} // namespace
