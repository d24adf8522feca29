#pragma once

#include "ReviewUI/PanelSection.h"

#include "SwingModel/ShaftPlacement.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace ReviewUI {

/// The inspector's "Club" section: guidance for drawing the club shaft on a few frames, the
/// placing and plane-line toggles, filling the frames between, the drawn placements and, folded
/// away, the suggestions, and how far the club head on the frame shown lies off the plane line.
/// It saves nothing; every action leaves through a callback.
class ShaftPanel : public PanelSection {
    Q_OBJECT

public:
    struct Inputs {
        /// The swing's living placements by frame.
        std::vector<SwingModel::ShaftPlacement> placements{};
        std::int64_t frame = 0;
        double aspectRatio = 1;
        bool isPlacing = false;
        bool showsShaft = true;
        /// Filling needs the body pose; without it the fill button is disabled.
        bool hasPoseTrack = false;

        bool operator==(const Inputs&) const = default;
    };
    struct Callbacks {
        std::function<void(bool)> setPlacing{};
        std::function<void(bool)> setShowsShaft{};
        std::function<void(std::int64_t frame)> onSeek{};
        std::function<void(std::int64_t frame)> onDelete{};
        std::function<void()> onFill{};
        std::function<void(std::int64_t frame)> onConfirm{};
        std::function<void()> onClearSuggestions{};
    };

    /// The guidance for these placements.
    static QString guidance(const std::vector<SwingModel::ShaftPlacement>& placements);
    /// "+3.4% of frame height": the head's distance from the plane line on `frame`; nothing
    /// with fewer than two placements or outside them.
    static std::optional<QString>
    deviationText(const std::vector<SwingModel::ShaftPlacement>& placements, std::int64_t frame,
                  double aspectRatio);

    explicit ShaftPanel(Callbacks callbacks, QWidget* parent = nullptr);

    void show(const Inputs& inputs);

    QLabel* guidanceLabel() const { return guidance_; }
    QCheckBox* placingToggle() const { return placing_; }
    QCheckBox* planeLineToggle() const { return planeLine_; }
    QPushButton* fillButton() const { return fill_; }
    QPushButton* clearButton() const { return clear_; }
    QToolButton* suggestionsDisclosure() const { return disclosure_; }
    /// The deviation value; hidden when there is none.
    QLabel* deviationLabel() const { return deviation_; }
    /// The rows of drawn placements, then those of suggestions, in frame order.
    std::vector<QWidget*> placementRows() const;

private:
    struct Row;
    void showRows(std::vector<Row*>& rows, QWidget* container,
                  const std::vector<SwingModel::ShaftPlacement>& placements, bool suggested);

    Callbacks callbacks_;
    std::optional<Inputs> shown_;
    QLabel* guidance_ = nullptr;
    QCheckBox* placing_ = nullptr;
    QCheckBox* planeLine_ = nullptr;
    QWidget* fillRow_ = nullptr;
    QPushButton* fill_ = nullptr;
    QPushButton* clear_ = nullptr;
    QWidget* manualRows_ = nullptr;
    std::vector<Row*> manual_;
    QToolButton* disclosure_ = nullptr;
    QWidget* suggestedRows_ = nullptr;
    std::vector<Row*> suggested_;
    QWidget* deviationRow_ = nullptr;
    QLabel* deviation_ = nullptr;
};

} // namespace ReviewUI
