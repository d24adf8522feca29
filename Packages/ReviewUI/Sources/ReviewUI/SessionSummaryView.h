#pragma once

#include "ReviewUI/DoneOfTotal.h"

#include "AnalysisCore/CaptureQuality.h"
#include "AnalysisCore/SessionTempoRow.h"
#include "AnalysisCore/ShotSpread.h"
#include "AnalysisCore/TempoSpread.h"
#include "SwingModel/Club.h"
#include "SwingModel/CoachingReport.h"
#include "SwingModel/ViewAngle.h"

#include <QScrollArea>

#include <array>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QMenu;

namespace ReviewUI {

/// The detail screen of one practice session: whether its swings share one tempo, each swing's
/// tempo, the impact offset and the search for missing impacts, tagging every untagged swing
/// at once, the coach's read of the session, advice on the recording and every swing's
/// launch-monitor numbers. It shows its inputs and calls back; it saves nothing.
class SessionSummaryView : public QScrollArea {
    Q_OBJECT
public:
    using Progress = DoneOfTotal;

    struct Inputs {
        std::string title;
        std::vector<AnalysisCore::SessionTempoRow> rows;
        std::optional<AnalysisCore::TempoSpread> spread;
        bool isLoading = false;
        std::optional<std::int64_t> impactOffset;
        std::int64_t undetectedImpacts = 0;
        std::optional<Progress> impactProgress;
        std::optional<std::string> impactSummary;
        std::function<void()> onFindImpacts;
        std::vector<AnalysisCore::CaptureQuality::Finding> capture;
        std::vector<AnalysisCore::ShotSpread> shotColumns;
        std::optional<SwingModel::CoachingReport> coaching;
        std::int64_t swingsRead = 0;
        bool isAskingCoach = false;
        std::optional<std::string> coachError;
        /// `coaching` is an answer the library could not keep: it shows beside `coachError`,
        /// which says why, instead of being hidden by it.
        bool isCoachingUnsaved = false;
        std::function<void()> onAskCoach;
        std::int64_t untaggedSwings = 0;
        std::function<void(SwingModel::Club)> onTagSession;
        std::int64_t untaggedViews = 0;
        std::function<void(SwingModel::ViewAngle)> onTagView;
        std::function<void(const std::string& swingID)> onSelectSwing;
    };

    explicit SessionSummaryView(Inputs inputs, QWidget* parent = nullptr);

    const Inputs& inputs() const { return inputs_; }
    /// New inputs. Only the sections whose values changed are drawn again, so the rest of the
    /// screen, the scroll position and the focus stay where they were.
    void setInputs(Inputs inputs);

    /// What is doubtful about a shot column ("1 uncertain · 2 not read"), or nothing.
    static std::optional<std::string> doubt(const AnalysisCore::ShotSpread& column);

private:
    /// The screen's sections below the title, top to bottom.
    enum Section { verdict, impact, club, camera, coach, capture, tempo, shot, sectionCount };

    /// Whether `section` shows something different with `next` than with `shown`.
    static bool differs(Section section, const Inputs& shown, const Inputs& next);
    /// Draws `section` again from the inputs; nothing when it has nothing to show.
    void refreshSection(Section section);
    QWidget* build(Section section);
    QWidget* buildVerdict();
    QWidget* buildImpact();
    QWidget* buildTagRow(const char* name, std::int64_t untagged, const char* objectName,
                         QMenu* menu);
    QWidget* buildCoachNotes();
    QWidget* buildCaptureNotes();
    QWidget* buildTempoTable();
    QWidget* buildShotData();

    Inputs inputs_;
    QLabel* title_ = nullptr;
    /// One holder per section, always in the column; its one child is the section drawn last.
    std::array<QWidget*, sectionCount> holders_{};
    std::array<QWidget*, sectionCount> drawn_{};
    // Made once: every club and camera row drawn uses them.
    QMenu* clubMenu_ = nullptr;
    QMenu* viewMenu_ = nullptr;
};

} // namespace ReviewUI
