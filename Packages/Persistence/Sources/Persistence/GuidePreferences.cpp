/*
 * Keeps one set of guide layers per camera view in the user defaults, as a JSON list of layer
 * names. Writing and reading go through the same per-view key, and the preset is consulted only
 * when reading yields no list at all.
 */
#include "Persistence/GuidePreferences.h"
#include "SwingModel/JsonCoding.h"

#include <algorithm>
#include <vector>

namespace Persistence {

using AnalysisCore::GuideLayer;

std::string GuidePreferences::key(SwingModel::ViewAngle view)
{
    return "guides.visible." + std::string(SwingModel::rawValue(view));
}

std::optional<std::set<GuideLayer>> GuidePreferences::chosen(SwingModel::ViewAngle view) const
{
    auto names = defaults_->stringArray(key(view));
    if (!names)
        return std::nullopt;
    std::set<GuideLayer> layers;
    // A list holding only unknown names still gives an empty set, so resolved() returns no layers
    // instead of the preset.
    for (const auto& name : *names)
        if (auto layer = SwingModel::fromRaw<GuideLayer>(name))
            layers.insert(*layer);
    return layers;
}

std::optional<std::string> GuidePreferences::set(const std::set<GuideLayer>& layers,
                                                 SwingModel::ViewAngle view) const
{
    std::vector<std::string> names;
    for (auto layer : layers)
        names.emplace_back(SwingModel::rawValue(layer));
    // The set iterates in its own order of layers, which need not be alphabetical.
    std::sort(names.begin(), names.end());
    if (!defaults_->set(key(view), SwingModel::Json(names)))
        return defaults_->notWrittenText();
    return std::nullopt;
}

std::set<GuideLayer> GuidePreferences::resolved(SwingModel::ViewAngle view) const
{
    if (auto layers = chosen(view))
        return *layers;
    return AnalysisCore::presetLayers(AnalysisCore::suggestedPreset(view));
}

} // namespace Persistence
