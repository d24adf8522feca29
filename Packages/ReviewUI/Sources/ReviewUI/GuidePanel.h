#pragma once

#include "ReviewUI/PanelSection.h"

#include "AnalysisCore/GuideLayer.h"

#include <functional>
#include <map>
#include <set>

class QCheckBox;
class QLabel;
class QToolButton;

namespace ReviewUI {

/// The inspector's "Guides" section: a "Presets" menu and one switch per body guide. The set of
/// visible guides belongs to the review screen; every change hands the whole new set out.
class GuidePanel : public PanelSection {
    Q_OBJECT

public:
    using Layers = std::set<AnalysisCore::GuideLayer>;

    explicit GuidePanel(std::function<void(const Layers&)> onVisibleChanged,
                        QWidget* parent = nullptr);

    /// The guides drawn over the video and whether the swing has a pose to draw them from;
    /// `trackable` false for a swing whose pose is never detected (too long to track), which is
    /// said instead of asking for the pose.
    void setInputs(const Layers& visible, bool hasPose, bool trackable = true);

    static constexpr const char* needsPoseText =
        "Guides are drawn from the body pose. Detect it first.";
    static constexpr const char* untrackableText =
        "Guides are drawn from the body pose, and this swing is too long to track.";

    QToolButton* presetsButton() const { return presets_; }
    QCheckBox* toggle(AnalysisCore::GuideLayer layer) const;

private:
    void choose(const Layers& layers);

    std::function<void(const Layers&)> onVisibleChanged_;
    Layers visible_;
    bool trackable_ = true;
    QLabel* hint_ = nullptr;
    QWidget* controls_ = nullptr;
    QToolButton* presets_ = nullptr;
    std::map<AnalysisCore::GuideLayer, QCheckBox*> toggles_;
};

} // namespace ReviewUI
