/*
 * Puts a swing's video, filmstrip, transport bar and inspector on one screen and keeps them on the
 * same frame. Input and setters change the stored state (playhead, inputs, annotations, play
 * flag), and `refresh` then pushes it to the child widgets, repaints the video surface and emits
 * `stateChanged`. The playhead holds the position: seeks and steps move it first and then send its
 * frame to the player. During playback the direction turns round, and a timer copies the player's
 * observed frame into the playhead. That timer runs only while the screen is shown and playing.
 */
#include "ReviewUI/PlayerView.h"

#include "ReviewUI/FilmstripScrubber.h"
#include "ReviewUI/KeyboardShortcutsOverlay.h"
#include "ReviewUI/MissingVideo.h"
#include "ReviewUI/PanelColumn.h"
#include "ReviewUI/ProxyStillSource.h"
#include "ReviewUI/ScreenStyle.h"
#include "ReviewUI/ScrollScrubber.h"
#include "ReviewUI/ShortcutCatalogue.h"
#include "ReviewUI/Symbols.h"
#include "ReviewUI/TransportBar.h"
#include "ReviewUI/VideoSurface.h"
#include "ReviewUI/WaitingForVideo.h"

#include "AnalysisCore/PoseGuides.h"
#include "OverlayKit/AnnotationOverlay.h"
#include "OverlayKit/PinnedStillLayer.h"
#include "OverlayKit/PoseOverlay.h"
#include "OverlayKit/ShaftOverlay.h"
#include "Persistence/GuidePreferences.h"
#include "Persistence/UserDefaults.h"
#include "SwingModel/Uuid.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace ReviewUI {

namespace {

// Handed to the pinned-still layer at each refresh; `pinCurrentFrame` does not count stills, so
// the annotation list itself may hold more.
constexpr std::int64_t maximumStills = 12;

// The constructor dereferences the result of `Playhead::make` for this count without testing it,
// so a record with 0 frames is given a playhead for 1.
std::int64_t frameCountOf(const SwingModel::SwingRecord& swing)
{
    return std::max<std::int64_t>(swing.frameCount(), 1);
}

QFrame* line(QFrame::Shape shape, QWidget* parent)
{
    auto* divider = new QFrame(parent);
    divider->setFrameShape(shape);
    divider->setFrameShadow(QFrame::Sunken);
    return divider;
}

} // namespace

// An empty clock, follow timer or guide store in `environment` is replaced by the default one, so
// a caller can supply just the parts it wants to control. The playhead and live annotations are
// initialised from `inputs_`, not from the moved-out `inputs`, so `inputs_` must be declared
// before them in the class. In the body, the surface must exist before the scrubber and the
// player, which are built on it.
PlayerView::PlayerView(PlayerInputs inputs, PlayerCallbacks callbacks,
                       PlaybackEnvironment environment, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), callbacks_(std::move(callbacks)),
      clock_(environment.clock ? std::move(environment.clock) : ZuruvEri::PlaybackClock::steady()),
      followTimer_(environment.followTimer ? std::move(environment.followTimer)
                                           : FollowTimer::precise()),
      guides_(environment.guides ? std::move(environment.guides)
                                 : std::make_shared<Persistence::GuidePreferences>(
                                       Persistence::UserDefaults::standard())),
      playhead_(*AnalysisCore::Playhead::make(frameCountOf(inputs_.swing))),
      liveAnnotations_(inputs_.swing.annotations.annotations)
{
    setObjectName(QStringLiteral("playerView"));
    const auto& size = inputs_.swing.displaySize;
    // Both sides are cast so the division keeps its fraction: 1080 by 1920 gives 0.5625, where
    // whole numbers would give 0.
    aspectRatio_ = static_cast<double>(size.width()) / static_cast<double>(size.height());
    visibleGuides_ = guides_->resolved(inputs_.swing.view);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    buildToolbar();
    root->addWidget(toolbar_);

    auto* columns = new QHBoxLayout;
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    root->addLayout(columns, 1);

    auto* videoColumn = new QVBoxLayout;
    videoColumn->setContentsMargins(0, 0, 0, 0);
    videoColumn->setSpacing(0);
    columns->addLayout(videoColumn, 1);

    surface_ = new VideoSurface(this);
    surface_->setObjectName(QStringLiteral("video"));
    surface_->setAccessibleName(QStringLiteral("Swing video"));
    surface_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    surface_->setOverlayPainter(
        [this](QPainter& painter, const QRectF& bounds) { paintOverlays(painter, bounds); });
    // The widgets lying over the video are placed by hand and not by a layout, so the filter
    // watches for the surface's resize to place them again.
    surface_->installEventFilter(this);
    videoColumn->addWidget(surface_, 1);
    // The mark floats over the video's corner, so showing it never moves the picture.
    notSaved_ = ScreenStyle::label({}, ScreenStyle::TextStyle::callout, "notSaved");
    ScreenStyle::colour(notSaved_, ScreenStyle::orange);
    notSaved_->setContentsMargins(12, 4, 12, 4);
    notSaved_->setParent(surface_);
    notSaved_->hide();

    // A seek from the filmstrip leaves playback running, unlike `step` and `requestSeek`, which
    // pause first.
    filmstrip_ = new FilmstripScrubber([this](std::int64_t frame) { seek(frame); }, this);
    videoColumn->addWidget(filmstrip_);
    videoColumn->addWidget(line(QFrame::HLine, this));
    transport_ = new TransportBar(
        TransportBar::Actions{
            .onPlayPause = [this] { togglePlayback(); },
            .onStep = [this](std::int64_t by) { step(by); },
            .onSpeed = [this](AnalysisCore::PlaybackSpeed speed) { setSpeed(speed); },
            .onToggleLoop = [this] { toggleLooping(); },
            .onClearLoop = [this] { clearLoop(); },
            .onAddMarker =
                [this] {
                    // Only the frame is reported; the markers shown here change when the owner
                    // passes a new list to `setMarkers`.
                    if (callbacks_.onAddMarker)
                        callbacks_.onAddMarker(playhead_.frame());
                },
        },
        this);
    videoColumn->addWidget(transport_);

    // Kept as a member because `setShowsInspector` has to hide the line together with the column.
    inspectorDivider_ = line(QFrame::VLine, this);
    columns->addWidget(inspectorDivider_);
    inspector_ = new PanelColumn(this);
    columns->addWidget(inspector_);

    scrubber_ = new ScrollScrubber(surface_, [this](std::int64_t by) { step(by); });
    pinnedStills_ = std::make_unique<OverlayKit::PinnedStillLayer>(
        std::make_shared<ProxyStillSource>(inputs_.proxyURL, inputs_.swing.frameDuration));
    // When the layer reports that its stills changed, a repaint is enough: no playhead or playback
    // state has moved, so `refresh` is not run.
    connect(pinnedStills_.get(), &OverlayKit::PinnedStillLayer::stillsChanged, surface_,
            qOverload<>(&QWidget::update));

    // The keys must be bound before the no-video branch below, since `showNoVideo` switches off
    // the shortcuts collected in `pictureKeys_`.
    bindKeys();
    setFocusPolicy(Qt::StrongFocus);

    // The player is given the surface's two callbacks and delivers its pictures through them,
    // which is why the destructor drops the player while the surface is still alive.
    player_ = std::make_unique<ZuruvEri::FrameAccuratePlayer>(
        inputs_.proxyURL, inputs_.swing.frameDuration, surface_->frameCallback(),
        surface_->noPictureCallback(), clock_);
    filmstrip_->setFilmstrip(inputs_.filmstripURL, playhead_.frameCount());
    // Waiting wins over missing: when both are set, only the waiting message appears.
    if (inputs_.isWaitingForVideo)
        showNoVideo(QStringLiteral("videoWaiting"), "clock.arrow.circlepath",
                    QString::fromUtf8(WaitingForVideo::title),
                    QString::fromUtf8(WaitingForVideo::text));
    else if (inputs_.missingVideo)
        showNoVideo(QStringLiteral("videoMissing"), "exclamationmark.triangle",
                    QString::fromUtf8(MissingVideo::title),
                    QString::fromStdString(MissingVideo::text(inputs_.missingVideo->string())));
    refresh();
}

// Uses the transport bar, filmstrip, scrubber and bound keys, so it has to come after all of them
// are built. `name` is also the stem of the label names: "videoWaiting" gives "videoWaitingTitle"
// and "videoWaitingText". Once `noVideo_` is set, `paintOverlays` draws nothing.
void PlayerView::showNoVideo(const QString& name, const char* symbol, const QString& heading,
                             const QString& words)
{
    // Light words on the dark video area; nothing to play or scrub until the video is here.
    noVideo_ = new QWidget(surface_);
    noVideo_->setObjectName(name);
    auto* column = new QVBoxLayout(noVideo_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const QColor ink(255, 255, 255);
    column->addWidget(ScreenStyle::symbol(symbol, 36, QColor(255, 255, 255, 160), this), 0,
                      Qt::AlignHCenter);
    auto* title = ScreenStyle::label(heading, ScreenStyle::TextStyle::title3,
                                     (name + "Title").toUtf8().constData());
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setAlignment(Qt::AlignHCenter);
    ScreenStyle::colour(title, ink);
    column->addWidget(title);
    auto* text = ScreenStyle::label(words, ScreenStyle::TextStyle::body,
                                    (name + "Text").toUtf8().constData(), true);
    text->setAlignment(Qt::AlignHCenter);
    ScreenStyle::colour(text, QColor(255, 255, 255, 190));
    column->addWidget(text);
    transport_->setEnabled(false);
    filmstrip_->setEnabled(false);
    // Escape and the shortcut list are not among these keys, so they go on working without a
    // video.
    for (QShortcut* key : pictureKeys_)
        key->setEnabled(false);
    // Scrolling over the video steps frames like the arrows.
    scrubber_->setOnScrub([](std::int64_t) {});
    layoutVideoLayers();
    noVideo_->show();
}

PlayerView::~PlayerView()
{
    // The timer's callback reads `player_`, so it must be stopped before the player is reset.
    followTimer_->stop();
    // The player's thread hands pictures to the surface: they stop before it goes. The thread
    // closes the movie on its own, never holding up the window.
    player_.reset();
}

// An empty `what` hides the mark. The layers are laid out again because the label is sized to its
// text and sits on the surface's bottom edge, so a new text changes its position too.
void PlayerView::setNotSaved(const QString& what, const QString& why)
{
    notSaved_->setText(what);
    notSaved_->setToolTip(why);
    notSaved_->setVisible(!what.isEmpty());
    layoutVideoLayers();
}

void PlayerView::buildToolbar()
{
    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("playerToolbar"));
    toolbar_->setIconSize(QSize(18, 18));
    toolbar_->setMovable(false);
    auto* spacer = new QWidget(toolbar_);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(spacer);
    // The icon colours are read from the palette once, while the toolbar is built.
    const QColor ink = palette().color(QPalette::ButtonText);
    // Makes one toolbar button and returns its action, so the caller can tie it to the movie or,
    // for the inspector button, keep it to change its text later.
    const auto add = [&](const char* name, const char* symbol, const QString& help,
                         const QString& label, std::function<void()> action) {
        auto* item = toolbar_->addAction(
            Symbols::icon(symbol, 18, ink,
                          palette().color(QPalette::Disabled, QPalette::ButtonText),
                          devicePixelRatioF()),
            label);
        item->setObjectName(QString::fromLatin1(name));
        item->setToolTip(help);
        connect(item, &QAction::triggered, this, [action = std::move(action)] {
            if (action)
                action();
        });
        return item;
    };
    // The coach is sent stills of the swing's video: without the video there is nothing to ask
    // about.
    needsTheMovie(add("askCoachAction", "bubble.left.and.text.bubble.right",
                      QStringLiteral("Ask a coach about this swing"), QStringLiteral("Ask a coach"),
                      [this] { callbacks_.onAskCoach ? callbacks_.onAskCoach() : void(); }));
    // The callback is looked up when the button is pressed, not when it is built; one that is not
    // set makes the press do nothing.
    needsTheMovie(add("keyFramesAction", "square.grid.3x1.below.line.grid.1x2",
                      QStringLiteral("See this swing at each of its named positions"),
                      QStringLiteral("Key frames"), [this] {
                          callbacks_.onShowKeyFrames ? callbacks_.onShowKeyFrames() : void();
                      }));
    needsTheMovie(add("compareAction", "rectangle.split.2x1",
                      QStringLiteral("Compare this swing with another"),
                      QStringLiteral("Compare swing"),
                      [this] { callbacks_.onCompare ? callbacks_.onCompare() : void(); }));
    needsTheMovie(add("exportAction", "square.and.arrow.up",
                      QStringLiteral("Export this swing with its annotations (Ctrl+E)"),
                      QStringLiteral("Export swing"),
                      [this] { callbacks_.onExport ? callbacks_.onExport() : void(); }));
    // This action is not tied to the movie, so the inspector can be shown or hidden without a
    // video. Its starting text suits a visible inspector, and `setShowsInspector` swaps it.
    inspectorAction_ =
        add("inspectorAction", "sidebar.trailing", QStringLiteral("Show or hide the inspector"),
            QStringLiteral("Hide inspector"), [this] { setShowsInspector(!showInspector_); });
}

void PlayerView::bindKeys()
{
    shortcuts_ = new ShortcutBinder(this);
    namespace C = ShortcutCatalogue;
    // The keys that move, loop, time or pin the picture: what the transport bar and the
    // filmstrip do, and off with them while there is no video to show.
    const auto onPicture = [this](QShortcut* shortcut) { pictureKeys_.push_back(shortcut); };
    onPicture(shortcuts_->bind(C::loopIn, [this] { setLoopIn(); }));
    onPicture(shortcuts_->bind(C::loopOut, [this] { setLoopOut(); }));
    onPicture(shortcuts_->bind(C::slower, [this] { setSpeed(playhead_.speed().slower()); }));
    onPicture(shortcuts_->bind(C::faster, [this] { setSpeed(playhead_.speed().faster()); }));
    onPicture(shortcuts_->bind(C::pinStill, [this] { pinCurrentFrame(); }));
    shortcuts_->bind(C::escape, [this] { escape(); });
    shortcuts_->bind(C::showShortcuts, [this] { showShortcuts(); });
    // Qt's digit key codes run in sequence, so `Qt::Key_0 + 3` is the 3 key, which jumps to the
    // third marker. `n` is captured by value because the loop variable is gone when the key is
    // pressed.
    for (int n = 1; n <= 9; ++n)
        onPicture(shortcuts_->bind({QKeySequence(Qt::Key_0 + n)}, [this, n] { jumpToMarker(n); }));
    needsTheMovie(shortcuts_->bind(C::exportSwing, [this] {
        if (callbacks_.onExport)
            callbacks_.onExport();
    }));
    // The arrows step while the screen has the focus, and held arrows keep stepping; a focused
    // slider, picker, list or text field inside it keeps them, as does anything outside it
    // (the sidebar's list).
    const std::pair<const ShortcutEntry*, std::int64_t> steps[] = {
        {&C::stepBack, -1}, {&C::stepForward, 1}, {&C::stepBackTen, -10}, {&C::stepForwardTen, 10}};
    // `count` is copied into `by`, so each key keeps its own signed step: the ten-back entry calls
    // `step(-10)`.
    for (const auto& [entry, count] : steps)
        onPicture(shortcuts_->bindWhileFocused(
            *entry, [this, by = count] { step(by); }, true));
}

// MARK: inputs

void PlayerView::setMarkers(std::vector<SwingModel::MarkerRecord> markers)
{
    // The order of this list is what the number keys follow, as `jumpToMarker` indexes it
    // directly.
    inputs_.markers = std::move(markers);
    refresh();
}

void PlayerView::setPoseTrack(std::optional<SwingModel::PoseTrack> track)
{
    inputs_.poseTrack = std::move(track);
    refresh();
}

void PlayerView::setShaftPlacements(std::vector<SwingModel::ShaftPlacement> placements)
{
    inputs_.shaftPlacements = std::move(placements);
    refresh();
}

void PlayerView::setPPositions(std::vector<AnalysisCore::PPosition> positions)
{
    inputs_.pPositions = std::move(positions);
    refresh();
}

void PlayerView::setStoredAnnotations(std::vector<SwingModel::Annotation> annotations)
{
    // Replaces the live list, including changes not yet committed, and does not call
    // `onAnnotationsChanged`, so loading stored annotations does not send them back to be stored.
    liveAnnotations_ = std::move(annotations);
    refresh();
}

void PlayerView::requestSeek(std::int64_t frame)
{
    // Pausing comes first because `seek` starts the player again whenever `isPlaying_` is still
    // true.
    pauseIfPlaying();
    seek(frame);
}

// MARK: state

void PlayerView::setTool(AnnotationTool tool)
{
    tool_ = tool;
    refresh();
}

void PlayerView::setSelectedAnnotationID(std::optional<std::string> id)
{
    selectedAnnotationID_ = std::move(id);
    refresh();
}

void PlayerView::setLiveAnnotations(std::vector<SwingModel::Annotation> annotations, bool commit)
{
    liveAnnotations_ = std::move(annotations);
    // With `commit` false the new list is only shown, and the owner hears nothing. With it true
    // the owner is told before the screen refreshes.
    if (commit && callbacks_.onAnnotationsChanged)
        callbacks_.onAnnotationsChanged(liveAnnotations_);
    refresh();
}

void PlayerView::setShowsInspector(bool shown)
{
    showInspector_ = shown;
    inspector_->setVisible(shown);
    inspectorDivider_->setVisible(shown);
    inspectorAction_->setText(shown ? QStringLiteral("Hide inspector")
                                    : QStringLiteral("Show inspector"));
    refresh();
}

void PlayerView::setShowsPose(bool shown)
{
    showsPose_ = shown;
    refresh();
}

void PlayerView::setPlacingShaft(bool placing)
{
    isPlacingShaft_ = placing;
    refresh();
}

void PlayerView::setShowsShaft(bool shown)
{
    showsShaft_ = shown;
    refresh();
}

void PlayerView::setVisibleGuides(std::set<AnalysisCore::GuideLayer> layers)
{
    // An unchanged set returns here, so the preferences are not written and no `stateChanged` goes
    // out.
    if (layers == visibleGuides_)
        return;
    visibleGuides_ = std::move(layers);
    // The choice is stored under the current camera view. The screen takes the new layers whatever
    // the store answers, and a returned message is passed to the owner after the refresh.
    const auto notSaved = guides_->set(visibleGuides_, inputs_.swing.view);
    refresh();
    if (notSaved && callbacks_.onNotSaved)
        callbacks_.onNotSaved(*notSaved);
}

void PlayerView::setCameraView(SwingModel::ViewAngle view)
{
    if (view == inputs_.swing.view)
        return;
    inputs_.swing.view = view;
    // Guide choices belong to a view, so a new view brings its own set. It is only read here, not
    // written back.
    visibleGuides_ = guides_->resolved(view);
    refresh();
}

// MARK: playback

void PlayerView::movePlayhead(std::int64_t to)
{
    // Moves the position without a command to the player. `followTick` depends on this: it copies
    // a frame the player has already reached, and seeking there would disturb playback.
    playhead_.seek(to);
}

// Call this after the playhead has moved, since it sends the frame the playhead ended on and not
// the one that was asked for.
void PlayerView::seekPlayer()
{
    // The player keeps only the latest seek it has not begun, so quick steps never queue up.
    (void)player_->seek(playhead_.frame());
}

void PlayerView::seek(std::int64_t to)
{
    movePlayhead(to);
    seekPlayer();
    // Playing goes on from the new frame. The player stops by itself at the movie's end, so a
    // loop that wraps there, or play pressed on the last frame, starts it again.
    if (isPlaying_)
        player_->play(playhead_.speed());
    refresh();
}

void PlayerView::step(std::int64_t by)
{
    // Pauses first, otherwise the next follow tick would replace the stepped frame with the
    // player's own.
    pauseIfPlaying();
    playhead_.step(by);
    seekPlayer();
    refresh();
}

void PlayerView::togglePlayback()
{
    if (isPlaying_) {
        player_->pause();
        isPlaying_ = false;
    } else {
        // Looping from before the loop starts at the loop's start; following the player from
        // there would leave the loop on the first tick and turn looping off.
        if (const auto& loop = playhead_.loop();
            playhead_.isLooping() && loop && playhead_.frame() < loop->lowerBound) {
            // With a loop from 40 to 80 and the playhead at 10, both playhead and player go to 40
            // before playing starts. A position at or past 80 needs no case here, because
            // `followTick` sends it back to 40.
            movePlayhead(loop->lowerBound);
            seekPlayer();
        }
        player_->play(playhead_.speed());
        isPlaying_ = true;
    }
    // Comes after both branches because it reads the `isPlaying_` they have just set.
    updateFollowTimer();
    refresh();
}

void PlayerView::setSpeed(AnalysisCore::PlaybackSpeed speed)
{
    playhead_.setSpeed(speed);
    // Calling `play` again gives a running player the new speed. A paused one is left alone, and
    // the playhead keeps the speed for the next `togglePlayback`.
    if (isPlaying_)
        player_->play(speed);
    refresh();
}

// `followTick` calls this at the end of the movie, so the follow timer can be stopped from inside
// its own callback; a replacement timer has to allow that. The flag is cleared before
// `updateFollowTimer`, which would otherwise keep the timer running.
void PlayerView::pauseIfPlaying()
{
    if (!isPlaying_)
        return;
    player_->pause();
    isPlaying_ = false;
    updateFollowTimer();
    refresh();
}

void PlayerView::setLoopIn()
{
    playhead_.setLoopIn(playhead_.frame());
    refresh();
}

void PlayerView::setLoopOut()
{
    playhead_.setLoopOut(playhead_.frame());
    refresh();
}

void PlayerView::toggleLooping()
{
    playhead_.setLooping(!playhead_.isLooping());
    refresh();
}

void PlayerView::clearLoop()
{
    playhead_.clearLoop();
    refresh();
}

void PlayerView::jumpToMarker(int number)
{
    // Numbers count from 1, so with two markers the keys 3 to 9 do nothing. Testing for less than
    // 1 first keeps a negative number from becoming a huge index in the cast.
    if (number < 1 || static_cast<std::size_t>(number) > inputs_.markers.size())
        return;
    seek(inputs_.markers[static_cast<std::size_t>(number) - 1].frame);
}

void PlayerView::pinCurrentFrame()
{
    SwingModel::Annotation still;
    still.id = SwingModel::Uuid::random();
    still.kind = SwingModel::Annotation::Kind::pinnedStill;
    still.style = SwingModel::Annotation::Style::defaultStyle();
    still.binding = SwingModel::Annotation::Binding::all();
    still.sourceFrame = playhead_.frame();
    still.opacity = 0.4;
    // The still is added to a copy and passed on as a committed change, so the owner is told of it
    // just as of any other committed edit.
    auto next = liveAnnotations_;
    next.push_back(std::move(still));
    setLiveAnnotations(std::move(next), true);
}

void PlayerView::escape()
{
    // Escape works in two stages: with a selection or a drawing tool active, the first press drops
    // both and leaves the loop alone, and the next press clears the loop.
    if (selectedAnnotationID_ || tool_ != AnnotationTool::select) {
        selectedAnnotationID_.reset();
        tool_ = AnnotationTool::select;
    } else {
        playhead_.clearLoop();
    }
    refresh();
}

void PlayerView::showShortcuts()
{
    // A sheet that is already open stays as it is, so pressing the key again does not stack a
    // second one.
    if (shortcutsSheet_)
        return;
    shortcutsSheet_ = new KeyboardShortcutsOverlay(
        [this] {
            if (shortcutsSheet_)
                shortcutsSheet_->deleteLater();
            // Cleared before the refresh, so anyone answering `stateChanged` already finds
            // `showsShortcuts()` false. The sheet itself is deleted later, from the event loop,
            // because this callback may be running inside its code.
            shortcutsSheet_ = nullptr;
            refresh();
        },
        this);
    shortcutsSheet_->open();
    refresh();
}

bool PlayerView::showsShortcuts() const
{
    return shortcutsSheet_ != nullptr;
}

KeyboardShortcutsOverlay* PlayerView::shortcutsSheet() const
{
    return shortcutsSheet_;
}

std::optional<std::int64_t> PlayerView::addressFrame() const
{
    // The first p1 entry decides: if it has no frame the result is empty, and later entries are
    // not tried.
    for (const auto& position : inputs_.pPositions)
        if (position.name == AnalysisCore::PPositionName::p1)
            return position.frame;
    return std::nullopt;
}

std::vector<SwingModel::Annotation> PlayerView::guideMarks() const
{
    // The marks are worked out anew for each call from the current frame, so there is no stored
    // copy to bring up to date when the pose track or guides change. No chosen guides, no track,
    // or no pose at this frame all give an empty list.
    if (visibleGuides_.empty() || !inputs_.poseTrack)
        return {};
    const auto pose = inputs_.poseTrack->pose(playhead_.frame());
    if (!pose)
        return {};
    // The reference is taken from the whole track and the address frame, while the pose above
    // belongs to the current frame; a missing address frame is passed on as empty.
    const auto reference = AnalysisCore::PoseGuides::reference(*inputs_.poseTrack, addressFrame());
    return AnalysisCore::PoseGuides::marks(*pose, reference, visibleGuides_, aspectRatio_);
}

// MARK: following playback

void PlayerView::startFollowingPlayback()
{
    // This alone does not start the timer: `updateFollowTimer` also wants `isPlaying_`.
    following_ = true;
    updateFollowTimer();
}

// The player is paused in any case, but the flag and the refresh are touched only if it was
// playing, so hiding a paused screen emits no `stateChanged`.
void PlayerView::stopFollowingPlayback()
{
    following_ = false;
    followTimer_->stop();
    player_->pause();
    // A screen coming back must not offer "Pause" for a player that was paused here.
    if (isPlaying_) {
        isPlaying_ = false;
        refresh();
    }
}

void PlayerView::updateFollowTimer()
{
    // The timer's state follows from these two flags, so call this after changing either of them.
    // The `isRunning` tests make repeated calls harmless: a running timer is not started twice.
    const bool wanted = following_ && isPlaying_;
    if (wanted && !followTimer_->isRunning())
        followTimer_->start([this] { followTick(); });
    else if (!wanted && followTimer_->isRunning())
        followTimer_->stop();
}

void PlayerView::followTick()
{
    if (!isPlaying_)
        return;
    // The player is ticked before its frame is read, so the frame used below is the one observed
    // after this tick.
    player_->tick();
    const std::int64_t observed = player_->observedFrame();
    // With a loop from 40 to 80, an observed 80, or 83 after a late tick, goes back to 40. `seek`
    // also starts the player again and refreshes, so the tick ends there. This test stands before
    // the end-of-movie test so that a loop reaching the last frame wraps and does not pause.
    if (const auto& loop = playhead_.loop();
        playhead_.isLooping() && loop && observed >= loop->upperBound) {
        seek(loop->lowerBound);
        return;
    }
    if (observed >= playhead_.lastFrame())
        pauseIfPlaying();
    // A tick that finds the same frame does no work, so the screen refreshes per new frame and not
    // per tick. After the pause above this still runs, because that pause refreshed with the
    // playhead's older frame.
    if (observed != playhead_.frame() || !isPlaying_) {
        movePlayhead(observed);
        refresh();
    }
}

void PlayerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Coming back into view does not resume playback: `hideEvent` has cleared `isPlaying_`, so the
    // timer stays off until play is pressed.
    startFollowingPlayback();
}

void PlayerView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    stopFollowingPlayback();
}

// MARK: drawing

void PlayerView::paintOverlays(QPainter& painter, const QRectF& bounds)
{
    // Without the video there is no picture for a drawing, a pose or a still to stand on: the
    // screen saying why is all there is.
    if (noVideo_)
        return;
    const std::int64_t frame = playhead_.frame();
    // The order of painting is the stacking order: stills lie lowest, then the pose, the shaft and
    // the guides, with the user's annotations on top.
    pinnedStills_->paint(painter, bounds, aspectRatio_);
    // Points into `inputs_`, or is null without a track, and is used only during this paint.
    const SwingModel::PoseTrack* track = inputs_.poseTrack ? &*inputs_.poseTrack : nullptr;
    OverlayKit::PoseOverlay(track, frame, aspectRatio_, showsPose_).paint(painter, bounds);
    OverlayKit::ShaftOverlay(inputs_.shaftPlacements, frame, aspectRatio_, showsShaft_)
        .paint(painter, bounds);
    const auto guides = guideMarks();
    // Guide marks are computed and not part of `liveAnnotations_`, so they get an overlay of their
    // own with no selected annotation.
    OverlayKit::AnnotationOverlay{guides, frame, aspectRatio_, std::nullopt, false}.paint(painter,
                                                                                          bounds);
    OverlayKit::AnnotationOverlay{liveAnnotations_, frame, aspectRatio_, selectedAnnotationID_,
                                  true}
        .paint(painter, bounds);
}

void PlayerView::addVideoLayer(QWidget* layer)
{
    layer->setParent(surface_);
    needsTheMovie(layer);
    videoLayers_.emplace_back(layer);
    // The new layer covers the whole surface and, as the newest child, lies above the others. The
    // palette is therefore raised again afterwards, or the layer would cover it.
    layoutVideoLayers();
    if (toolPalette_)
        toolPalette_->raise();
    // Qt hides a widget when its parent is set, so it has to be shown explicitly.
    layer->show();
}

void PlayerView::setToolPalette(QWidget* palette)
{
    // A former palette is deleted from the event loop, not at once, so it can be replaced even
    // from one of its own button handlers.
    if (toolPalette_)
        toolPalette_->deleteLater();
    toolPalette_ = palette;
    palette->setParent(surface_);
    needsTheMovie(palette);
    layoutVideoLayers();
    palette->raise();
    palette->show();
}

void PlayerView::layoutVideoLayers()
{
    for (const auto& layer : videoLayers_)
        if (layer)
            layer->setGeometry(surface_->rect());
    if (toolPalette_) {
        // The palette keeps its preferred size, 8 from the left and centred in height: 300 tall on
        // a surface of 700 puts its top at 200.
        const QSize size = toolPalette_->sizeHint();
        toolPalette_->setGeometry(8, (surface_->height() - size.height()) / 2, size.width(),
                                  size.height());
    }
    // Sized first, because the position on the bottom edge is computed from the label's height.
    notSaved_->adjustSize();
    notSaved_->move(0, surface_->height() - notSaved_->height());
    notSaved_->raise();
    if (noVideo_) {
        // The message is at most 440 wide and otherwise leaves 20 on each side: a surface of 1000
        // gives 440, one of 300 gives 260. The lower limit of 1 keeps a very narrow surface from
        // giving a zero or negative width. The height then follows from the width, as the text
        // wraps.
        const int width = std::max(std::min(440, surface_->width() - 40), 1);
        const int height = noVideo_->heightForWidth(width);
        noVideo_->setGeometry((surface_->width() - width) / 2, (surface_->height() - height) / 2,
                              width, height);
        noVideo_->raise();
    }
}

bool PlayerView::eventFilter(QObject* watched, QEvent* event)
{
    // The surface already has its new size when this event arrives, so its `rect()` can be used at
    // once. The event is not consumed, and the surface still handles it itself.
    if (watched == surface_ && event->type() == QEvent::Resize)
        layoutVideoLayers();
    return QWidget::eventFilter(watched, event);
}

// Brings the child widgets in line with the current state, so a method that changes state calls
// this last. It sends nothing to the player, which makes it fit for calling during playback.
void PlayerView::refresh()
{
    transport_->show(playhead_, inputs_.swing.frameDuration, isPlaying_);
    std::vector<std::int64_t> markerFrames;
    for (const auto& marker : inputs_.markers)
        markerFrames.push_back(marker.frame);
    std::vector<std::int64_t> positionFrames;
    // A position without a frame has no place on the filmstrip and is left out.
    for (const auto& position : inputs_.pPositions)
        if (position.frame)
            positionFrames.push_back(*position.frame);
    filmstrip_->show(playhead_.activeRange(), playhead_.frame(), std::move(markerFrames),
                     std::move(positionFrames));
    surface_->setAccessibleDescription(
        QStringLiteral("Frame %1 of %2").arg(playhead_.frame()).arg(playhead_.lastFrame()));
    // The layer learns the current annotations and frame before the repaint is requested, so
    // `paintOverlays` finds it up to date.
    pinnedStills_->show(liveAnnotations_, playhead_.frame(), maximumStills);
    surface_->update();
    // Emitted last, when the child widgets already show the new state. A slot that calls a setter
    // such as `setTool` comes back here and emits again, so it must not do so unconditionally.
    emit stateChanged();
}

} // namespace ReviewUI
