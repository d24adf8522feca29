#pragma once

#include "AnalysisCore/GuideLayer.h"
#include "ReviewUI/GuidePanel.h"
#include "ReviewUI/ImpactPanel.h"
#include "ReviewUI/PPositionList.h"
#include "ReviewUI/PosePanel.h"
#include "ReviewUI/ShotDataPanel.h"
#include "ReviewUI/ShotPanel.h"
#include "ReviewUI/TempoPanel.h"
#include "SwingModel/LeftThreads.h"
#include "SwingModel/Records.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QWidget;

namespace App {

class ImpactCalibration;
class LibraryViewModel;
class PoseCoordinator;
class SessionAnalysis;
class ShotDataCoordinator;
class SimProfileCoordinator;
class SwingReviewModel;

/// Binds the inspector's analysis panels (shot tags, shot data, body pose, guides, swing
/// positions, impact, tempo) to the coordinators: each panel is fed from their state whenever
/// it changes, and each action of a panel goes to its coordinator. The coordinators load the
/// swing under review themselves (the swing change of the review screen); this only says which
/// swing the panels show. The review screen's own state (the frame on screen, the visible
/// guides, whether the skeleton shows) comes in through setters and goes out through
/// `ScreenCallbacks`.
class AnalysisPanelsView : public QObject {
    Q_OBJECT
public:
    struct Coordinators {
        LibraryViewModel& library;
        SwingReviewModel& markers;
        PoseCoordinator& pose;
        ShotDataCoordinator& shots;
        SimProfileCoordinator& profiles;
        ImpactCalibration& impact;
        /// The background analysis that looks for a session's screen; nothing when none runs.
        SessionAnalysis* analysis = nullptr;
    };

    struct ScreenCallbacks {
        std::function<void(std::int64_t)> onSeek{};
        std::function<void(const std::set<AnalysisCore::GuideLayer>&)> onVisibleGuides{};
        std::function<void(bool)> onShowsPose{};
        /// The session's impacts moved or a marker was set: the summary is out of date.
        std::function<void()> onImpactChanged{};
    };

    AnalysisPanelsView(Coordinators coordinators, ScreenCallbacks screen,
                       QObject* parent = nullptr);
    /// Deletes the panels that no inspector took.
    ~AnalysisPanelsView() override;

    /// The swing whose values the panels show; nothing shows an empty inspector.
    void showSwing(std::optional<std::string> swingID);
    void setCurrentFrame(std::int64_t frame);
    void setVisibleGuides(const std::set<AnalysisCore::GuideLayer>& guides);
    void setShowsPose(bool shows);

    /// The panels in inspector order (shot, shot data, body pose, guides, swing positions,
    /// impact, tempo); an inspector that adds them takes them over.
    std::vector<QWidget*> sections() const;

    ReviewUI::ShotPanel* shotPanel() const { return shot_; }
    ReviewUI::ShotDataPanel* shotDataPanel() const { return shotData_; }
    ReviewUI::PosePanel* posePanel() const { return pose_; }
    ReviewUI::GuidePanel* guidePanel() const { return guides_; }
    ReviewUI::PPositionList* positionsPanel() const { return positions_; }
    ReviewUI::ImpactPanel* impactPanel() const { return impactPanel_; }
    ReviewUI::TempoPanel* tempoPanel() const { return tempo_; }

    /// Feeds every panel again from the coordinators.
    void refresh();

private:
    std::optional<SwingModel::SwingRecord> swing() const;
    std::optional<SwingModel::SessionRecord> session() const;
    std::optional<std::int64_t> impactMarkerFrame() const;
    /// Counts the session's other swings not yet tracked on a worker; the pose panel shows the
    /// count when it comes.
    void countUndetected();
    void undetectedCounted(std::uint64_t generation, std::int64_t count);
    void refreshShot();
    void refreshShotData();
    void refreshPose();
    void refreshImpact();
    void refreshPositions();

    Coordinators c_;
    ScreenCallbacks screen_;
    std::optional<std::string> swingID_;
    std::int64_t currentFrame_ = 0;
    std::set<AnalysisCore::GuideLayer> visibleGuides_;
    bool showsPose_ = true;
    std::int64_t undetected_ = 0;
    /// The swing `undetected_` counts beside, and the count that may still change it: an
    /// answer of an earlier one is dropped.
    std::optional<std::string> countedFor_;
    std::uint64_t countGeneration_ = 0;
    SwingModel::UnwaitedThread counting_;
    std::shared_ptr<SwingModel::OwnerLink<AnalysisPanelsView>> link_ =
        std::make_shared<SwingModel::OwnerLink<AnalysisPanelsView>>(this);

    QPointer<ReviewUI::ShotPanel> shot_;
    QPointer<ReviewUI::ShotDataPanel> shotData_;
    QPointer<ReviewUI::PosePanel> pose_;
    QPointer<ReviewUI::GuidePanel> guides_;
    QPointer<ReviewUI::PPositionList> positions_;
    QPointer<ReviewUI::ImpactPanel> impactPanel_;
    QPointer<ReviewUI::TempoPanel> tempo_;
};

} // namespace App
