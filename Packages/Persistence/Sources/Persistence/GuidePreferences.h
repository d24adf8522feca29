#pragma once

#include "AnalysisCore/GuideLayer.h"
#include "Persistence/UserDefaults.h"
#include "SwingModel/ViewAngle.h"

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace Persistence {

/// The guide layers the user last chose, per camera view, kept in the user defaults under
/// "guides.visible." followed by the view's text, as the sorted layer names. Nothing stored
/// means never chosen (the view's preset applies); an empty list means every layer off.
class GuidePreferences {
public:
    explicit GuidePreferences(std::shared_ptr<UserDefaults> defaults)
        : defaults_(std::move(defaults))
    {
    }

    static std::string key(SwingModel::ViewAngle view);

    /// The stored choice, or nothing when none is stored or the entry is not a list of texts.
    /// Names of no layer are dropped.
    std::optional<std::set<AnalysisCore::GuideLayer>> chosen(SwingModel::ViewAngle view) const;
    /// Stores the choice. When the file cannot be written the choice holds for this run only,
    /// and what to tell the user is returned.
    std::optional<std::string> set(const std::set<AnalysisCore::GuideLayer>& layers,
                                   SwingModel::ViewAngle view) const;
    /// The stored choice, else the layers of the view's suggested preset.
    std::set<AnalysisCore::GuideLayer> resolved(SwingModel::ViewAngle view) const;

private:
    std::shared_ptr<UserDefaults> defaults_;
};

} // namespace Persistence
