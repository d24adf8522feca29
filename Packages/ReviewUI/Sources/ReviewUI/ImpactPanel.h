#pragma once

#include "ReviewUI/PanelSection.h"

#include "SwingModel/FrameDuration.h"

#include <QMessageBox>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace ReviewUI {

/// The inspector's "Impact" section: where the strike was heard, where the "Impact" marker
/// lies, the session's offset, and calibration to the frame on screen (a shift beyond a tenth
/// of a second asks first). A swing in which nothing was heard gets its own marker instead.
class ImpactPanel : public PanelSection {
    Q_OBJECT

public:
    struct Inputs {
        /// Where a strike was heard, counted from the swing's first frame.
        std::optional<std::int64_t> detectedFrame;
        std::optional<std::int64_t> markerFrame;
        std::optional<std::int64_t> sessionOffset;
        std::int64_t currentFrame = 0;
        SwingModel::FrameDuration frameDuration = *SwingModel::FrameDuration::make(1, 30);
        std::optional<bool> soundsLikeContact;
        std::int64_t swingsInSession = 1;
    };

    struct Callbacks {
        /// Apply this offset, in frames, to the session.
        std::function<void(std::int64_t)> onCalibrate{};
        /// Put this swing's "Impact" marker on that frame, leaving the session alone.
        std::function<void(std::int64_t)> onSetMarkerHere{};
        std::function<void(std::int64_t)> onSeekToMarker{};
    };

    explicit ImpactPanel(Callbacks callbacks, QWidget* parent = nullptr);

    void setInputs(const Inputs& inputs);

    /// The whole frames in a tenth of a second (at least 1): larger shifts ask first.
    static std::int64_t tolerance(const SwingModel::FrameDuration& frameDuration);

    QPushButton* calibrateButton() const { return calibrate_; }
    /// The open confirmation of a large shift, or nothing.
    QMessageBox* confirmation() const { return confirmation_; }

private:
    void calibrate();
    void confirmLargeShift(std::int64_t proposed, std::int64_t current);
    std::optional<std::int64_t> proposedOffset() const;

    Callbacks callbacks_;
    Inputs inputs_;
    QLabel* notHeard_ = nullptr;
    QWidget* heardRow_ = nullptr;
    QLabel* heardValue_ = nullptr;
    QPushButton* marker_ = nullptr;
    QLabel* markerValue_ = nullptr;
    QLabel* offsetValue_ = nullptr;
    QWidget* dull_ = nullptr;
    QPushButton* calibrate_ = nullptr;
    QLabel* calibrateTitle_ = nullptr;
    QLabel* calibrateDetail_ = nullptr;
    QPushButton* setMarkerHere_ = nullptr;
    QPointer<QMessageBox> confirmation_;
};

} // namespace ReviewUI
