#pragma once

#include "ReviewUI/DoneOfTotal.h"
#include "ReviewUI/PanelSection.h"

#include "SwingModel/PoseTrack.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace ReviewUI {

/// The inspector's "Body pose" section: whether the swing's pose was found and over how much
/// of it, detection of this swing or of the session's other swings with their progress, and the
/// skeleton switch.
class PosePanel : public PanelSection {
    Q_OBJECT

public:
    /// Swings finished and swings in a running detection over the session.
    using Batch = DoneOfTotal;

    struct Inputs {
        std::optional<SwingModel::PoseTrack> track;
        /// 0 to 1 while this swing is detected.
        std::optional<double> progress;
        /// Whether the skeleton is drawn over the video.
        bool isVisible = false;
        /// The other swings of the session without a pose; this one never counts.
        std::int64_t undetectedInSession = 0;
        std::optional<Batch> batch;
        /// Why this swing is never tracked (too long to track): said in place of "Nothing
        /// detected yet.", with detection off.
        std::optional<std::string> whyNotTrackable;
    };

    struct Callbacks {
        std::function<void(bool)> onSetVisible{};
        std::function<void()> onDetect{};
        std::function<void()> onDetectAll{};
    };

    explicit PosePanel(Callbacks callbacks, QWidget* parent = nullptr);

    void setInputs(const Inputs& inputs);

    /// "Found in 40 of 48 frames (83%)." or "No body found in this swing."
    static QString summary(const SwingModel::PoseTrack& track);

private:
    Callbacks callbacks_;
    QProgressBar* bar_ = nullptr;
    QLabel* progressText_ = nullptr;
    QCheckBox* skeleton_ = nullptr;
    QLabel* summary_ = nullptr;
    QWidget* detectRow_ = nullptr;
    QPushButton* detect_ = nullptr;
    QPushButton* detectAll_ = nullptr;
};

} // namespace ReviewUI
