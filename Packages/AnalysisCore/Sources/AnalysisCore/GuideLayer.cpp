/*
 * Holds the fixed facts about each guide layer and preset as switches: names, descriptions,
 * colours, joints and members. Nothing is stored or computed, so calls can come in any order. A
 * camera view leads to a preset through suggestedPreset, the preset to its layers through
 * presetLayers, and each layer to its look and joints through style and requiredJoints. A new
 * layer needs a case in nearly every switch here.
 */
#include "AnalysisCore/GuideLayer.h"

namespace AnalysisCore {

using SwingModel::PoseJointName;

// The views returned point at string literals, so they stay valid for the whole run.
std::string_view title(GuideLayer layer)
{
    switch (layer) {
    case GuideLayer::shoulders:
        return "Shoulders";
    case GuideLayer::hips:
        return "Hips";
    case GuideLayer::spine:
        return "Spine";
    case GuideLayer::knees:
        return "Knees";
    case GuideLayer::stance:
        return "Stance";
    case GuideLayer::head:
        return "Head";
    case GuideLayer::tushLine:
        return "Tush line";
    case GuideLayer::hipLines:
        return "Hip lines";
    case GuideLayer::coreBox:
        return "Core box";
    }
    // Reached only by a value that matches no enumerator. Leaving out a default case lets
    // compilers warn when a new layer has no entry above.
    return "";
}

std::string_view detail(GuideLayer layer)
{
    switch (layer) {
    case GuideLayer::shoulders:
        return "Shoulder tilt and turn";
    case GuideLayer::hips:
        return "Hip line and slide";
    case GuideLayer::spine:
        return "Posture, pelvis to neck";
    case GuideLayer::knees:
        return "Knee flex and sway";
    case GuideLayer::stance:
        return "Stance width and foot line";
    case GuideLayer::head:
        return "Head box, fixed at address";
    case GuideLayer::tushLine:
        return "Early extension \u2014 vertical behind the hips, fixed";
    case GuideLayer::hipLines:
        return "Sway and turn \u2014 hip verticals, fixed";
    case GuideLayer::coreBox:
        return "Upper-body stability \u2014 torso box, fixed";
    }
    return "";
}

namespace {

std::string_view colour(GuideLayer layer)
{
    switch (layer) {
    case GuideLayer::shoulders:
        return "#00E5FFFF";
    case GuideLayer::hips:
        return "#FF9F0AFF";
    case GuideLayer::spine:
        return "#BF5AF2FF";
    case GuideLayer::knees:
        return "#FF6482FF";
    case GuideLayer::stance:
        return "#64D2FFFF";
    case GuideLayer::head:
        return "#30D158FF";
    case GuideLayer::tushLine:
        return "#A2845EFF";
    case GuideLayer::hipLines:
        return "#5E5CE6FF";
    case GuideLayer::coreBox:
        return "#66D4CFFF";
    }
    // A colour no layer uses, for values outside the enumeration.
    return "#FFD400FF";
}

} // namespace

SwingModel::Annotation::Style style(GuideLayer layer)
{
    // The colour is copied into a string of its own; only it differs between layers.
    return {std::string(colour(layer)), 2.0, std::vector<double>{6.0, 4.0}};
}

bool isReference(GuideLayer layer)
{
    // Unlike the other switches this one has a default, so a new layer counts as following the
    // body until it is listed here, with no warning from the compiler.
    switch (layer) {
    case GuideLayer::head:
    case GuideLayer::tushLine:
    case GuideLayer::hipLines:
    case GuideLayer::coreBox:
        return true;
    default:
        return false;
    }
}

std::vector<PoseJointName> requiredJoints(GuideLayer layer)
{
    using enum PoseJointName;
    // Each extra joint is one more that can be missing and blank the layer: the head needs just
    // the neck, while the tush line needs six joints. The hips and hip lines share the same two
    // and so are available together.
    switch (layer) {
    case GuideLayer::shoulders:
        return {leftShoulder, rightShoulder};
    case GuideLayer::hips:
        return {leftHip, rightHip};
    case GuideLayer::spine:
        return {root, neck};
    case GuideLayer::knees:
        return {leftKnee, rightKnee};
    case GuideLayer::stance:
        return {leftAnkle, rightAnkle};
    case GuideLayer::head:
        return {neck};
    case GuideLayer::tushLine:
        return {root, nose, leftShoulder, rightShoulder, leftHip, rightHip};
    case GuideLayer::hipLines:
        return {leftHip, rightHip};
    case GuideLayer::coreBox:
        return {leftShoulder, rightShoulder, leftHip, rightHip};
    }
    return {};
}

// Some titles differ from the case names: clean shows as "None", rotation as "Turn" and everything
// as "All". The coded names are kept apart from these, so a title can be reworded without touching
// them.
std::string_view title(GuideLayerPreset preset)
{
    switch (preset) {
    case GuideLayerPreset::clean:
        return "None";
    case GuideLayerPreset::faceOn:
        return "Face on";
    case GuideLayerPreset::downTheLine:
        return "Down the line";
    case GuideLayerPreset::posture:
        return "Posture";
    case GuideLayerPreset::rotation:
        return "Turn";
    case GuideLayerPreset::everything:
        return "All";
    }
    return "";
}

std::set<GuideLayer> presetLayers(GuideLayerPreset preset)
{
    using enum GuideLayer;
    // The result is a set ordered by the layer enumeration, so the order written here has no
    // effect: the down-the-line preset lists the spine first but iterates from the shoulders.
    switch (preset) {
    case GuideLayerPreset::clean:
        return {};
    case GuideLayerPreset::faceOn:
        return {shoulders, hips, head, hipLines};
    case GuideLayerPreset::downTheLine:
        return {spine, shoulders, head, tushLine};
    case GuideLayerPreset::posture:
        return {spine, knees, stance, tushLine};
    case GuideLayerPreset::rotation:
        return {shoulders, hips, coreBox};
    case GuideLayerPreset::everything:
        // Written out by hand, so a new layer joins this preset only when added here.
        return {shoulders, hips, spine, knees, stance, head, tushLine, hipLines, coreBox};
    }
    return {};
}

// Suggests just three of the presets; clean, posture and everything are left for the golfer to
// choose.
GuideLayerPreset suggestedPreset(SwingModel::ViewAngle view)
{
    switch (view) {
    case SwingModel::ViewAngle::downTheLine:
        return GuideLayerPreset::downTheLine;
    case SwingModel::ViewAngle::faceOn:
        return GuideLayerPreset::faceOn;
    case SwingModel::ViewAngle::unknown:
        return GuideLayerPreset::rotation;
    }
    // A value outside the enumeration is treated like an unknown view.
    return GuideLayerPreset::rotation;
}

} // namespace AnalysisCore
