#pragma once

#include "ReviewUI/AnnotationTool.h"
#include "ReviewUI/FollowTimer.h"

#include "AnalysisCore/GuideLayer.h"
#include "AnalysisCore/PPosition.h"
#include "AnalysisCore/PlaybackSpeed.h"
#include "AnalysisCore/Playhead.h"
#include "SwingModel/Annotation.h"
#include "SwingModel/PoseTrack.h"
#include "SwingModel/Records.h"
#include "SwingModel/ShaftPlacement.h"
#include "ZuruvEri/FrameAccuratePlayer.h"
#include "ZuruvEri/PlaybackClock.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QAction;
class QShortcut;
class QToolBar;
class QFrame;

namespace OverlayKit {
class PinnedStillLayer;
}
namespace Persistence {
class GuidePreferences;
}

class QLabel;

namespace ReviewUI {

class FilmstripScrubber;
class PanelColumn;
class KeyboardShortcutsOverlay;
class ScrollScrubber;
class ShortcutBinder;
class TransportBar;
class VideoSurface;

/// What the review screen shows of one swing. The shell fills it from the coordinators and
/// passes new values through the setters as they change.
struct PlayerInputs {
    SwingModel::SwingRecord swing;
    std::filesystem::path proxyURL;
    std::optional<std::filesystem::path> filmstripURL;
    /// Living markers, ordered by frame.
    std::vector<SwingModel::MarkerRecord> markers;
    std::optional<SwingModel::PoseTrack> poseTrack;
    std::vector<SwingModel::ShaftPlacement> shaftPlacements;
    std::vector<AnalysisCore::PPosition> pPositions;
    /// The video has not arrived yet: the screen says so in its place, and cannot play.
    bool isWaitingForVideo = false;
    /// Where the video was looked for when its movie is gone and no phone will bring it: the
    /// screen says it is missing and where, cannot play, and offers nothing that needs the movie
    /// (key frames, export, compare, the drawing tools).
    std::optional<std::filesystem::path> missingVideo = std::nullopt;
};

/// Where the review screen's changes go; each is called on the GUI thread and nothing waits for
/// a result. The shell routes them to the coordinators.
struct PlayerCallbacks {
    /// The whole annotation list after one edit (a pinned frame, a drawing, an inspector change).
    std::function<void(const std::vector<SwingModel::Annotation>&)> onAnnotationsChanged;
    std::function<void(std::int64_t frame)> onAddMarker;
    std::function<void()> onExport;
    std::function<void()> onCompare;
    std::function<void()> onShowKeyFrames;
    std::function<void()> onAskCoach;
    /// A change the screen keeps itself (the guide choice) could not be stored; the text says so.
    std::function<void(const std::string&)> onNotSaved;
};

/// The clock the player plays against, the tick that follows it, and where the guide choice is
/// kept. The defaults are the machine's; tests hand in their own.
struct PlaybackEnvironment {
    std::shared_ptr<ZuruvEri::PlaybackClock> clock;
    std::unique_ptr<FollowTimer> followTimer;
    /// Nothing: the standard user defaults.
    std::shared_ptr<Persistence::GuidePreferences> guides;
};

/// The review screen of one swing: the video with its overlays, the filmstrip and transport bar
/// under it, the inspector column beside it, a toolbar and the screen's keys. It owns the
/// playback state of this swing only (the shell makes a new screen for another swing) and saves
/// nothing but the per-view guide choice; every other change leaves through a callback.
///
/// Seams for the drawing tools and panels: `inspector()` takes sections; `addVideoLayer` stacks
/// a widget over the whole video (drawing and placement layers); `setToolPalette` floats a
/// widget at the video's left edge. They read the state below and change it through the
/// setters, and follow `stateChanged`.
class PlayerView : public QWidget {
    Q_OBJECT

public:
    PlayerView(PlayerInputs inputs, PlayerCallbacks callbacks, PlaybackEnvironment environment = {},
               QWidget* parent = nullptr);
    ~PlayerView() override;

    // Inputs that change while the screen stays.
    void setMarkers(std::vector<SwingModel::MarkerRecord> markers);
    void setPoseTrack(std::optional<SwingModel::PoseTrack> track);
    void setShaftPlacements(std::vector<SwingModel::ShaftPlacement> placements);
    void setPPositions(std::vector<AnalysisCore::PPosition> positions);
    /// The list as the annotation store last saved, undid or redid it: replaces the live list.
    void setStoredAnnotations(std::vector<SwingModel::Annotation> annotations);
    /// The swing's camera view as stored now (retagged on this screen or elsewhere): the guides
    /// shown become the choice kept for that view, and a guide chosen from now on is kept for it.
    void setCameraView(SwingModel::ViewAngle view);
    /// The shell asks to show a frame: pauses, then seeks.
    void requestSeek(std::int64_t frame);
    /// What the library refused to store and is kept to be tried again, shown under the video
    /// ("notSaved"); empty when everything is stored. `why` is its tool tip.
    void setNotSaved(const QString& what, const QString& why);

    // The screen's own state.
    const AnalysisCore::Playhead& playhead() const { return playhead_; }
    bool isPlaying() const { return isPlaying_; }
    const std::vector<SwingModel::Annotation>& liveAnnotations() const { return liveAnnotations_; }
    AnnotationTool tool() const { return tool_; }
    const std::optional<std::string>& selectedAnnotationID() const { return selectedAnnotationID_; }
    bool showsInspector() const { return showInspector_; }
    bool showsShortcuts() const;
    bool showsPose() const { return showsPose_; }
    bool isPlacingShaft() const { return isPlacingShaft_; }
    bool showsShaft() const { return showsShaft_; }
    const std::set<AnalysisCore::GuideLayer>& visibleGuides() const { return visibleGuides_; }
    double aspectRatio() const { return aspectRatio_; }
    const SwingModel::SwingRecord& swing() const { return inputs_.swing; }
    const PlayerInputs& inputs() const { return inputs_; }

    void setTool(AnnotationTool tool);
    void setSelectedAnnotationID(std::optional<std::string> id);
    /// A local edit of the live list (the drawing layer, the inspector); reports it when `commit`.
    void setLiveAnnotations(std::vector<SwingModel::Annotation> annotations, bool commit);
    void setShowsInspector(bool shown);
    void setShowsPose(bool shown);
    void setPlacingShaft(bool placing);
    void setShowsShaft(bool shown);
    /// Also stored at once as the choice for the swing's camera view.
    void setVisibleGuides(std::set<AnalysisCore::GuideLayer> layers);

    // Operations.
    void seek(std::int64_t to);
    void step(std::int64_t by);
    void togglePlayback();
    void setSpeed(AnalysisCore::PlaybackSpeed speed);
    void pauseIfPlaying();
    void setLoopIn();
    void setLoopOut();
    void toggleLooping();
    void clearLoop();
    void jumpToMarker(int number);
    void pinCurrentFrame();
    void escape();
    void showShortcuts();
    /// The frame of the swing's address position (P1), when found.
    std::optional<std::int64_t> addressFrame() const;
    /// The guide lines to draw at the current frame.
    std::vector<SwingModel::Annotation> guideMarks() const;

    // Seams.
    /// Takes `control` as one that needs the swing's movie (a command that reads it, a drawing
    /// tool, a layer drawn on the picture, an inspector control that draws on it): off while the
    /// movie is missing from the library. The screen's own commands, the tool palette and the
    /// video layers are taken by the screen itself.
    template <class Control> Control* needsTheMovie(Control* control)
    {
        control->setEnabled(!inputs_.missingVideo);
        return control;
    }
    PanelColumn* inspector() const { return inspector_; }
    VideoSurface* videoSurface() const { return surface_; }
    void addVideoLayer(QWidget* layer);
    void setToolPalette(QWidget* palette);
    ZuruvEri::FrameAccuratePlayer& player() { return *player_; }
    ScrollScrubber* scrollScrubber() const { return scrubber_; }
    KeyboardShortcutsOverlay* shortcutsSheet() const;

signals:
    /// Anything the screen shows changed: the frame, the loop, the tool, the selection, a toggle.
    void stateChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar();
    void bindKeys();
    void paintOverlays(QPainter& painter, const QRectF& bounds);
    void startFollowingPlayback();
    void stopFollowingPlayback();
    void updateFollowTimer();
    void followTick();
    /// Moves the playhead by the screen's rule without telling the player.
    void movePlayhead(std::int64_t to);
    void seekPlayer();
    void refresh();
    void layoutVideoLayers();
    /// Says in the video's place why there is no video (`name` the notice's object name, its
    /// title and text `name` + "Title" and "Text"), and disables what needs the picture.
    void showNoVideo(const QString& name, const char* symbol, const QString& title,
                     const QString& text);

    PlayerInputs inputs_;
    PlayerCallbacks callbacks_;
    std::shared_ptr<ZuruvEri::PlaybackClock> clock_;
    std::unique_ptr<FollowTimer> followTimer_;
    std::shared_ptr<Persistence::GuidePreferences> guides_;
    double aspectRatio_ = 1;

    AnalysisCore::Playhead playhead_;
    bool isPlaying_ = false;
    bool following_ = false;
    std::vector<SwingModel::Annotation> liveAnnotations_;
    AnnotationTool tool_ = AnnotationTool::select;
    std::optional<std::string> selectedAnnotationID_;
    bool showInspector_ = true;
    bool showsPose_ = true;
    bool isPlacingShaft_ = false;
    bool showsShaft_ = true;
    std::set<AnalysisCore::GuideLayer> visibleGuides_;

    QToolBar* toolbar_ = nullptr;
    QLabel* notSaved_ = nullptr;
    /// Says the video has not arrived, or is missing, over the empty picture.
    QWidget* noVideo_ = nullptr;
    QAction* inspectorAction_ = nullptr;
    VideoSurface* surface_ = nullptr;
    FilmstripScrubber* filmstrip_ = nullptr;
    TransportBar* transport_ = nullptr;
    QFrame* inspectorDivider_ = nullptr;
    PanelColumn* inspector_ = nullptr;
    ScrollScrubber* scrubber_ = nullptr;
    ShortcutBinder* shortcuts_ = nullptr;
    /// The screen's keys that act on the picture; disabled while there is no video.
    std::vector<QShortcut*> pictureKeys_;
    QPointer<KeyboardShortcutsOverlay> shortcutsSheet_;
    QPointer<QWidget> toolPalette_;
    std::vector<QPointer<QWidget>> videoLayers_;
    std::unique_ptr<OverlayKit::PinnedStillLayer> pinnedStills_;
    /// Last: it stops handing pictures to the surface before the surface goes.
    std::unique_ptr<ZuruvEri::FrameAccuratePlayer> player_;
};

} // namespace ReviewUI
