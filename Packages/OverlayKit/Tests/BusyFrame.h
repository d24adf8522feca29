/*
 * Builds fixed sample data for one crowded frame and paints it through four overlays. Free
 * functions return the parts, and `Scene` keeps one copy of each so that repeated painting does
 * not rebuild them. The parts agree through `frame`: the annotation bindings, the pose track and
 * the shaft placements are chosen so that each has something to show there. Positions are
 * fractions of the picture, so the scene can be painted into bounds of any size, with
 * `aspectRatio` handed to the overlays alongside.
 */
#pragma once

// A frame with every overlay busy at once: twenty annotations of every kind (one selected),
// a full skeleton, the shaft blended between two placements with its plane line, and six
// simulator field boxes with a draft. Shared by the drawing benchmark and the picture of the
// overlays in docs/screens.

#include "OverlayKit/AnnotationOverlay.h"
#include "OverlayKit/PoseOverlay.h"
#include "OverlayKit/ShaftOverlay.h"
#include "OverlayKit/SimFieldsOverlay.h"
#include "SwingModel/Annotation.h"
#include "SwingModel/PoseTrack.h"
#include "SwingModel/ShaftPlacement.h"
#include "SwingModel/SimProfile.h"

#include <QPainter>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace BusyFrame {

using SwingModel::Annotation;
using Kind = Annotation::Kind;
using J = SwingModel::PoseJointName;

// Other data leans on this number: it must stay within the bindings 10 to 20 and between the shaft
// placements at 0 and 30, and the track is built up to it. Moved to 25, for instance, it would
// lose two of the dashed lines.
constexpr std::int64_t frame = 15;
constexpr double aspectRatio = 16.0 / 9;
// Must equal the id of an entry made in `annotations()`, or no annotation is selected and the
// handles are not part of the picture.
inline const std::string selectedID = "freehand-0";

// Fills in what the kinds share, at full opacity and on every frame unless told otherwise. Text,
// source frame and a lower opacity are set by the caller on the returned value.
inline Annotation make(std::string id, Kind kind, std::vector<SwingModel::NormalizedPoint> points,
                       std::string color, double width = 3,
                       Annotation::Binding binding = Annotation::Binding::all(),
                       std::optional<std::vector<double>> dash = std::nullopt)
{
    Annotation a;
    a.id = std::move(id);
    a.kind = kind;
    a.points = std::move(points);
    a.style = {std::move(color), width, std::move(dash)};
    a.binding = binding;
    a.opacity = 1;
    return a;
}

/// Twenty annotations, all showing on `frame`; the guides are dashed like the body guides.
inline std::vector<Annotation> annotations()
{
    std::vector<Annotation> list;
    std::vector<SwingModel::NormalizedPoint> stroke;
    // A curve of 60 points that stays inside the picture: at i = 59 it ends at x = 0.62 + 0.177 =
    // 0.797 and y = 0.78 - 0.6962 = 0.0838. More points or larger steps would soon carry it past
    // the top edge.
    for (int i = 0; i < 60; ++i)
        stroke.push_back({0.62 + 0.003 * i, 0.78 - 0.0002 * i * i});
    list.push_back(make("freehand-0", Kind::freehand, stroke, "#FFD400FF"));
    list.push_back(make("line-0", Kind::line, {{0.08, 0.92}, {0.45, 0.92}}, "#FF453AFF", 4));
    list.push_back(make("line-1", Kind::line, {{0.36, 0.30}, {0.36, 0.88}}, "#FFFFFFCC", 2));
    list.push_back(
        make("angle-0", Kind::angle, {{0.40, 0.34}, {0.44, 0.56}, {0.50, 0.86}}, "#FFD400FF"));
    list.push_back(
        make("angle-1", Kind::angle, {{0.52, 0.40}, {0.47, 0.48}, {0.54, 0.60}}, "#FF9F0AFF", 2));
    list.push_back(make("circle-0", Kind::circle, {{0.47, 0.22}, {0.51, 0.22}}, "#30D158FF"));
    list.push_back(make("circle-1", Kind::circle, {{0.80, 0.86}, {0.82, 0.86}}, "#FFFFFFFF", 2));
    list.push_back(make("rect-0", Kind::rect, {{0.40, 0.14}, {0.55, 0.32}}, "#66D4CFFF", 2));
    list.push_back(make("rect-1", Kind::rect, {{0.06, 0.06}, {0.30, 0.20}}, "#FFD40080", 2));
    Annotation label = make("text-0", Kind::text, {{0.07, 0.08}}, "#FFFFFFFF");
    label.text = "Keep the head still";
    list.push_back(label);
    Annotation label2 = make("text-1", Kind::text, {{0.60, 0.90}}, "#FFD400FF");
    label2.text = "Ball";
    list.push_back(label2);
    list.push_back(make("plane-0", Kind::planeLine, {{0.76, 0.88}, {0.50, 0.52}}, "#BF5AF2FF", 2));
    list.push_back(make("guide-0", Kind::guide, {{0.38, 0.5}}, "#A2845EFF", 2,
                        Annotation::Binding::all(), std::vector<double>{6, 4}));
    list.push_back(make("guide-1", Kind::guide, {{0.55, 0.5}}, "#5E5CE6FF", 2,
                        Annotation::Binding::all(), std::vector<double>{6, 4}));
    list.push_back(make("guide-2", Kind::guide, {{0.5, 1.0}}, "#64D2FFFF", 2,
                        Annotation::Binding::all(), std::vector<double>{6, 4}));
    // Bound to a range around `frame` instead of all frames, so the scene holds the three sorts of
    // binding: all, range and single.
    list.push_back(make("line-2", Kind::line, {{0.42, 0.30}, {0.53, 0.28}}, "#00E5FFFF", 2,
                        Annotation::Binding::range(10, 20), std::vector<double>{6, 4}));
    list.push_back(make("line-3", Kind::line, {{0.43, 0.52}, {0.52, 0.50}}, "#FF9F0AFF", 2,
                        Annotation::Binding::range(10, 20), std::vector<double>{6, 4}));
    // Tied to the constant, so this one follows if `frame` is changed.
    list.push_back(make("line-4", Kind::line, {{0.40, 0.72}, {0.52, 0.72}}, "#FF6482FF", 2,
                        Annotation::Binding::single(frame)));
    list.push_back(make("freehand-1", Kind::freehand,
                        {{0.12, 0.60}, {0.16, 0.55}, {0.20, 0.58}, {0.24, 0.52}}, "#FF453AFF"));
    // Has no points of its own; it refers to frame 0, which differs from the frame shown, and is
    // mostly see-through at 0.4.
    Annotation ghost = make("pinned-0", Kind::pinnedStill, {}, "#FFD400FF");
    ghost.sourceFrame = 0;
    ghost.opacity = 0.4;
    list.push_back(ghost);
    return list;
}

/// A golfer at the top of the backswing, every joint seen; the knees less surely.
inline SwingModel::PoseTrack track()
{
    // Confidence is 0.9 unless given. The knees get 0.4 and the right ankle 0.1, the lowest, so
    // the skeleton mixes sure and unsure joints.
    const auto joint = [](double x, double y, double confidence = 0.9) {
        return SwingModel::PoseJoint{{x, y}, confidence};
    };
    SwingModel::PoseFrame pose{frame,
                               {{J::nose, joint(0.47, 0.24)},
                                {J::leftEye, joint(0.465, 0.23)},
                                {J::rightEye, joint(0.475, 0.23)},
                                {J::leftEar, joint(0.46, 0.235)},
                                {J::rightEar, joint(0.48, 0.235)},
                                {J::neck, joint(0.47, 0.32)},
                                {J::leftShoulder, joint(0.44, 0.33)},
                                {J::rightShoulder, joint(0.50, 0.33)},
                                {J::leftElbow, joint(0.48, 0.40)},
                                {J::rightElbow, joint(0.53, 0.30)},
                                {J::leftWrist, joint(0.53, 0.26)},
                                {J::rightWrist, joint(0.54, 0.25)},
                                {J::root, joint(0.47, 0.55)},
                                {J::leftHip, joint(0.45, 0.55)},
                                {J::rightHip, joint(0.49, 0.55)},
                                {J::leftKnee, joint(0.44, 0.70, 0.4)},
                                {J::rightKnee, joint(0.50, 0.70, 0.4)},
                                {J::leftAnkle, joint(0.43, 0.86)},
                                {J::rightAnkle, joint(0.51, 0.86, 0.1)}}};
    SwingModel::PoseTrack track;
    track.swingID = "busy";
    // The same pose is stored for each frame from 0 to `frame`, with only its number changed
    // before the copy is appended. That makes 16 entries in ascending order, with `pose.frame`
    // equal to the index.
    for (std::int64_t f = 0; f <= frame; ++f) {
        pose.frame = f;
        track.frames.push_back(pose);
    }
    track.modelIdentifier = "movenet.thunder.4";
    // One more than the last frame number, as counting starts at 0; it has to match the number of
    // frames pushed above.
    track.detectedFrameCount = frame + 1;
    return track;
}

/// Placed at address and at the top; `frame` lies between them.
inline std::vector<SwingModel::ShaftPlacement> placements()
{
    // Frame 15 is midway between 0 and 30 and has no placement of its own, so the shaft has to be
    // worked out from the two neighbours.
    return {{0, {0.47, 0.62}, {0.60, 0.86}, false}, {30, {0.535, 0.255}, {0.40, 0.20}, false}};
}

/// A launch monitor's six numbers in two rows at the top right, and a box being drawn.
inline std::vector<SwingModel::SimField> fields()
{
    std::vector<SwingModel::SimField> list;
    // Three boxes a row: `i % 3` picks the column and the whole-number division `i / 3` the row.
    // Box 4 is in column 1 of row 1, at x = 0.66 + 0.105 = 0.765 and y = 0.06 + 0.1 = 0.16. The
    // step of 0.105 leaves a gap of 0.015 beside boxes 0.09 wide, and the last column ends at
    // 0.96.
    for (int i = 0; i < 6; ++i)
        list.push_back(
            {"field-" + std::to_string(i), SwingModel::SimField::placeholderName(i), std::nullopt,
             SwingModel::SimFieldKind::integer({1, 3}),
             SwingModel::NormalizedRect{0.66 + 0.105 * (i % 3), 0.06 + 0.1 * (i / 3), 0.09, 0.07}});
    return list;
}

// Sits just under the second row of fields, which ends at 0.23, and spans the same width, from
// 0.66 to 0.96, so it overlaps none of them.
inline SwingModel::NormalizedRect draft()
{
    return {0.66, 0.27, 0.3, 0.06};
}

/// Everything of the frame, made once.
struct Scene {
    // The `BusyFrame::` prefix is needed here: inside the struct the plain name means the member,
    // which hides the function of the same name.
    std::vector<Annotation> annotations = BusyFrame::annotations();
    SwingModel::PoseTrack track = BusyFrame::track();
    std::vector<SwingModel::ShaftPlacement> placements = BusyFrame::placements();
    std::vector<SwingModel::SimField> fields = BusyFrame::fields();

    /// Stacked as on the review screen: pose, shaft, annotations with the selection's handles;
    /// the field boxes on top, as while marking a layout.
    void paint(QPainter& painter, const QRectF& bounds) const
    {
        // The order of these calls is the stacking order, later ones covering earlier ones. The
        // overlays are built anew on each call, so timing `paint` includes making them. The pose
        // overlay is given the address of `track`, which lives as long as the scene.
        OverlayKit::PoseOverlay(&track, frame, aspectRatio).paint(painter, bounds);
        OverlayKit::ShaftOverlay(placements, frame, aspectRatio, true).paint(painter, bounds);
        OverlayKit::AnnotationOverlay{annotations, frame, aspectRatio, selectedID, true}.paint(
            painter, bounds);
        OverlayKit::SimFieldsOverlay{aspectRatio, fields, draft()}.paint(painter, bounds);
    }
};

} // namespace BusyFrame
