#pragma once

#include "ReviewUI/DoneOfTotal.h"

#include "SwingModel/CoachingReport.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace ReviewUI {

/// The sheet in which the golfer asks for coaching on the swing under review and reads the
/// answer. It shows one of four faces, chosen afresh whenever an input changes: asking, failed,
/// answered, not yet asked. It keeps no state of its own; every action is a callback.
class CoachingSheet : public QDialog {
    Q_OBJECT
public:
    using ClipProgress = DoneOfTotal;

    struct Inputs {
        /// The line under the heading, naming the swing.
        std::string title;
        std::optional<SwingModel::CoachingReport> report;
        /// The report is an answer that could not be stored: `errorMessage` says so above it
        /// instead of taking its place.
        bool reportUnsaved = false;
        bool isAsking = false;
        std::optional<std::string> errorMessage;
        /// The frame at which a fault shows, or nothing.
        std::function<std::optional<std::int64_t>(const SwingModel::CoachingFault&)> frameFor;
        /// The camera-angle caution for a fault, or nothing.
        std::function<std::optional<std::string>(const SwingModel::CoachingFault&)> doubtAbout;
        std::function<void(std::int64_t)> onSeek;
        std::function<void()> onAsk;
        /// Saves one clip per fault; without it the sheet offers no clips.
        std::function<void()> onSaveClips;
        std::optional<ClipProgress> clipProgress;
        std::optional<std::string> clipSummary;
        /// Runs once for every way the sheet is closed.
        std::function<void()> onClose;
        /// No usable key is stored: asking cannot work until one is, so the sheet says so and
        /// offers the way to Settings instead of asking or trying again.
        bool needsKey = false;
        std::function<void()> onOpenSettings;
        /// Asking again could end otherwise than `errorMessage`; when not (the swing has nothing
        /// to send), the failure is said without "Try again".
        bool helpsToAskAgain = true;
    };

    /// Said, while no key is stored, before anything is asked.
    static constexpr const char* needsKeyText =
        "No Anthropic API key is stored. Add one in Settings.";

    explicit CoachingSheet(Inputs inputs, QWidget* parent = nullptr);

    void setTitle(const std::string& title);
    void setReport(const std::optional<SwingModel::CoachingReport>& report, bool unsaved = false);
    void setAsking(bool isAsking);
    void setErrorMessage(const std::optional<std::string>& errorMessage);
    void setNeedsKey(bool needsKey);
    void setHelpsToAskAgain(bool helps);
    void setClipProgress(const std::optional<ClipProgress>& progress);
    void setClipSummary(const std::optional<std::string>& summary);

    void done(int result) override;

private:
    void refresh();
    void rebuildAnswer();
    QWidget* faultCard(const SwingModel::CoachingFault& fault);

    Inputs inputs_;
    QLabel* titleLabel_ = nullptr;
    QProgressBar* clipBar_ = nullptr;
    QLabel* clipCount_ = nullptr;
    QPushButton* saveClips_ = nullptr;
    QPushButton* askAgain_ = nullptr;
    QStackedWidget* faces_ = nullptr;
    QWidget* askingFace_ = nullptr;
    QWidget* failedFace_ = nullptr;
    QLabel* failedText_ = nullptr;
    QPushButton* tryAgain_ = nullptr;
    QPushButton* failedSettings_ = nullptr;
    QLabel* keyNeeded_ = nullptr;
    QPushButton* ask_ = nullptr;
    QPushButton* emptySettings_ = nullptr;
    QScrollArea* answerFace_ = nullptr;
    QWidget* emptyFace_ = nullptr;
    QLabel* answerClipSummary_ = nullptr;
    QLabel* unsavedNote_ = nullptr;
};

} // namespace ReviewUI
