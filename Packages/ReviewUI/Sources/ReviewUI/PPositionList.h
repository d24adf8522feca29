#pragma once

#include "ReviewUI/PanelSection.h"

#include "AnalysisCore/Handedness.h"
#include "AnalysisCore/PPosition.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace ReviewUI {

/// The inspector's "Swing positions" section: P1 to P10 with their frames (a click shows the
/// frame) or why there is none, under the "Golfer" picker that overrides the judged hand.
class PPositionList : public PanelSection {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(std::int64_t)> onSeek{};
        std::function<void(AnalysisCore::Handedness)> onSetHandedness{};
    };

    explicit PPositionList(Callbacks callbacks, QWidget* parent = nullptr);

    /// `trackable` false for a swing whose pose is never detected (too long to track): with no
    /// positions, that is said instead of asking for the pose.
    void setInputs(const std::vector<AnalysisCore::PPosition>& positions,
                   std::optional<AnalysisCore::Handedness> handedness, std::int64_t currentFrame,
                   bool trackable = true);

    static constexpr const char* needsPoseText = "Detect pose to find these.";
    static constexpr const char* untrackableText =
        "These are found from the body pose, and this swing is too long to track.";

    QComboBox* golferPicker() const { return golfer_; }
    /// The row of a position, a flat button (disabled when the position has no frame).
    QPushButton* row(AnalysisCore::PPositionName name) const;

private:
    struct Row {
        QPushButton* button = nullptr;
        QLabel* badge = nullptr;
        QLabel* title = nullptr;
        QLabel* trailing = nullptr;
        std::optional<std::int64_t> frame;
    };
    Callbacks callbacks_;
    QLabel* empty_ = nullptr;
    QWidget* golferRow_ = nullptr;
    QComboBox* golfer_ = nullptr;
    std::map<AnalysisCore::PPositionName, Row> rows_;
};

} // namespace ReviewUI
