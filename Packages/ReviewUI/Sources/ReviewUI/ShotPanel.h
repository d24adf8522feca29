#pragma once

#include "ReviewUI/PanelSection.h"

#include "SwingModel/Club.h"
#include "SwingModel/ViewAngle.h"

#include <cstdint>
#include <functional>
#include <optional>

class QComboBox;
class QPushButton;

namespace ReviewUI {

/// The swing's two recording tags and what may be done to them; the shell builds it for the
/// swing under review and routes each action to the library view model.
struct ShotTagging {
    std::optional<SwingModel::Club> club;
    SwingModel::ViewAngle view = SwingModel::ViewAngle::unknown;
    /// Later swings of the same session without a club.
    std::int64_t untaggedAfter = 0;
    std::function<void(std::optional<SwingModel::Club>)> onSetClub{};
    std::function<void(SwingModel::ViewAngle)> onSetView{};
    std::function<void(SwingModel::Club)> onApplyClubToRest{};
};

/// The inspector's "Shot" section: the club and camera pickers and "Tag next".
class ShotPanel : public PanelSection {
    Q_OBJECT

public:
    explicit ShotPanel(QWidget* parent = nullptr);

    void setTagging(ShotTagging tagging);

    QComboBox* clubPicker() const { return club_; }
    QComboBox* cameraPicker() const { return camera_; }
    QPushButton* tagNextButton() const { return tagNext_; }

private:
    ShotTagging tagging_;
    QComboBox* club_ = nullptr;
    QPushButton* tagNext_ = nullptr;
    QComboBox* camera_ = nullptr;
};

} // namespace ReviewUI
