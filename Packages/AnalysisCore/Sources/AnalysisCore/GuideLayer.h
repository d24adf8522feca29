#pragma once

#include "SwingModel/Annotation.h"
#include "SwingModel/CodingDeclarations.h"
#include "SwingModel/PoseJointName.h"
#include "SwingModel/ViewAngle.h"

#include <set>
#include <string_view>
#include <vector>

namespace AnalysisCore {

/// The body guides drawn over the video. Coded as its case name.
enum class GuideLayer { shoulders, hips, spine, knees, stance, head, tushLine, hipLines, coreBox };

/// The toggle's name in the guide panel.
std::string_view title(GuideLayer layer);
/// One line on what the layer shows.
std::string_view detail(GuideLayer layer);
/// The layer's own opaque colour, width 2, dashed 6 on 4 (every layer dashed alike).
SwingModel::Annotation::Style style(GuideLayer layer);
/// Reference layers are drawn once from the pose at address and held on every frame, so that
/// movement away from them shows; the others follow the body.
bool isReference(GuideLayer layer);
/// The joints a layer is drawn from; without any of them the layer draws nothing, and the
/// weakest of them sets its opacity.
std::vector<SwingModel::PoseJointName> requiredJoints(GuideLayer layer);

/// Named sets of guide layers.
enum class GuideLayerPreset { clean, faceOn, downTheLine, posture, rotation, everything };

/// The preset's name in the "Presets" menu.
std::string_view title(GuideLayerPreset preset);

/// The layers of a preset.
std::set<GuideLayer> presetLayers(GuideLayerPreset preset);

/// The preset that suits a camera view: down the line, face on, or turn when unknown.
GuideLayerPreset suggestedPreset(SwingModel::ViewAngle view);

} // namespace AnalysisCore

template <> struct SwingModel::RawEnum<AnalysisCore::GuideLayer> {
    static constexpr std::string_view typeName = "GuideLayer";
    static constexpr std::array cases = {
        std::pair{AnalysisCore::GuideLayer::shoulders, std::string_view("shoulders")},
        std::pair{AnalysisCore::GuideLayer::hips, std::string_view("hips")},
        std::pair{AnalysisCore::GuideLayer::spine, std::string_view("spine")},
        std::pair{AnalysisCore::GuideLayer::knees, std::string_view("knees")},
        std::pair{AnalysisCore::GuideLayer::stance, std::string_view("stance")},
        std::pair{AnalysisCore::GuideLayer::head, std::string_view("head")},
        std::pair{AnalysisCore::GuideLayer::tushLine, std::string_view("tushLine")},
        std::pair{AnalysisCore::GuideLayer::hipLines, std::string_view("hipLines")},
        std::pair{AnalysisCore::GuideLayer::coreBox, std::string_view("coreBox")},
    };
};

template <> struct SwingModel::RawEnum<AnalysisCore::GuideLayerPreset> {
    static constexpr std::string_view typeName = "Preset";
    static constexpr std::array cases = {
        std::pair{AnalysisCore::GuideLayerPreset::clean, std::string_view("clean")},
        std::pair{AnalysisCore::GuideLayerPreset::faceOn, std::string_view("faceOn")},
        std::pair{AnalysisCore::GuideLayerPreset::downTheLine, std::string_view("downTheLine")},
        std::pair{AnalysisCore::GuideLayerPreset::posture, std::string_view("posture")},
        std::pair{AnalysisCore::GuideLayerPreset::rotation, std::string_view("rotation")},
        std::pair{AnalysisCore::GuideLayerPreset::everything, std::string_view("everything")},
    };
};
