#include "AnalysisCore/GuideLayer.h"

namespace AnalysisCore {

std::set<GuideLayer> presetLayers(GuideLayerPreset preset)
{
    using enum GuideLayer;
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
        return {shoulders, hips, spine, knees, stance, head, tushLine, hipLines, coreBox};
    }
    return {};
}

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
    return GuideLayerPreset::rotation;
}

} // namespace AnalysisCore
