#pragma once

#include "ReviewUI/DoneOfTotal.h"
#include "ReviewUI/PanelSection.h"

#include "AnalysisCore/ShotAttribution.h"
#include "SwingModel/NormalizedRect.h"
#include "SwingModel/ShotData.h"
#include "SwingModel/SimProfile.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace ReviewUI {

class ShotValueField;

/// Everything the "Shot data" section shows of the swing on screen and its session's screen
/// layout, and one callback per action; the shell builds it from the shot-data and
/// simulator-profile coordinators and the library view model.
struct ShotDataInput {
    using ReadProgress = DoneOfTotal;

    std::optional<SwingModel::ShotData> data;
    /// No later swing of the session follows this one, so a reason worded about the next swing
    /// is worded about this one and its recording instead.
    bool isLastOfSession = false;
    /// Whose detected strike is missing now, which a reason that there is nowhere fixed to read
    /// from names: this swing's, the next one's or both.
    std::optional<AnalysisCore::ShotAttribution::MissingImpact> missingImpact;
    /// The session's saved layout; one without fields records that none was found, none at all
    /// that the screen has not been looked for.
    std::optional<SwingModel::SimProfile> profile;
    /// The session has no layout and an import or the background analysis still looks for one.
    bool isSearchPending = false;
    bool isMarking = false;
    std::vector<SwingModel::SimField> draftFields;
    /// What each draft field's box read, by field id.
    std::map<std::string, std::string> draftSamples;
    bool isDetecting = false;
    std::function<void()> onAutoDetect{};
    std::optional<ReadProgress> readProgress;
    std::optional<std::string> readSummary;
    std::function<void()> onBeginMarking{};
    /// A box drawn over the video on a frame (called by the review screen's layer).
    std::function<void(const SwingModel::NormalizedRect&, std::int64_t)> onMarkField{};
    std::function<void()> onFinishMarking{};
    std::function<void(std::int64_t, const std::string&)> onRenameField{};
    std::function<void(std::int64_t, const std::string&)> onSetUnit{};
    std::function<void(std::int64_t)> onRemoveField{};
    std::function<void()> onClearProfile{};
    std::function<void()> onRead{};
    std::int64_t sessionsAwaitingNames = 0;
    std::function<void()> onApplyNames{};
    /// A value typed for a field of this swing (empty removes the reading); answers why it was
    /// refused, or nothing when it was taken.
    std::function<std::optional<std::string>(const std::string& fieldID, const std::string& text)>
        onCorrect{};
};

/// The inspector's "Shot data" section: the swing's launch-monitor numbers with how sure each
/// is and a field to put it right, where they came from or why there are none, and the controls
/// that find, mark, name and save the session's screen layout and read the session again.
/// Rows are kept per field id, so a value being typed survives every update.
class ShotDataPanel : public PanelSection {
    Q_OBJECT

public:
    explicit ShotDataPanel(QWidget* parent = nullptr);

    void setInput(ShotDataInput input);

    /// The value field of a reading's row, or nothing.
    ShotValueField* valueField(const std::string& fieldID) const;
    /// The whole row of a reading (it carries the tooltip), or nothing.
    QWidget* readingRow(const std::string& fieldID) const;

private:
    struct ReadingRow {
        QWidget* row = nullptr;
        QLabel* name = nullptr;
        ShotValueField* field = nullptr;
        QLabel* caption = nullptr;
        QLabel* refusal = nullptr;
    };
    struct DraftRow {
        QWidget* group = nullptr;
        QLineEdit* name = nullptr;
        QLabel* sample = nullptr;
        QLineEdit* unit = nullptr;
    };

    void buildMarking();
    void buildInvitation();
    void buildReadControls();
    void showMarking();
    void showReadings();
    void showReadControls();
    ReadingRow& readingRowFor(const std::string& fieldID);
    DraftRow& draftRowFor(const std::string& fieldID);
    /// The draft index of a field id at the moment of the call, or nothing.
    std::optional<std::int64_t> draftIndex(const std::string& fieldID) const;

    ShotDataInput input_;

    QWidget* marking_ = nullptr;
    QWidget* detecting_ = nullptr;
    QLabel* markingHeader_ = nullptr;
    QVBoxLayout* draftBox_ = nullptr;
    std::map<std::string, DraftRow> draftRows_;
    QPushButton* saveLayout_ = nullptr;
    QPushButton* removeLayout_ = nullptr;

    QWidget* invitation_ = nullptr;
    QLabel* invitationText_ = nullptr;
    QPushButton* lookAgain_ = nullptr;

    QLabel* notRead_ = nullptr;
    QWidget* fromOwnTail_ = nullptr;
    QWidget* fromSource_ = nullptr;
    QLabel* attributionText_ = nullptr;
    QWidget* stale_ = nullptr;
    QLabel* staleText_ = nullptr;
    QVBoxLayout* readingBox_ = nullptr;
    std::map<std::string, ReadingRow> readingRows_;
    QLabel* noNumbers_ = nullptr;

    QWidget* readControls_ = nullptr;
    QPushButton* editLayout_ = nullptr;
    QPushButton* readAgain_ = nullptr;
    QWidget* readProgressRow_ = nullptr;
    QProgressBar* readBar_ = nullptr;
    QLabel* readCount_ = nullptr;
    QLabel* readSummary_ = nullptr;
    QPushButton* applyNames_ = nullptr;
};

} // namespace ReviewUI
