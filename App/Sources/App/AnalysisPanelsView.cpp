/*
 * Builds the analysis panels beside a swing and keeps them in step with the library and the
 * coordinators. The view holds the swing's id, the current frame and the visible guides, and looks
 * the record up afresh whenever it is needed. Data flows one way: a coordinator or library signal
 * runs a refresh method, which gathers an inputs struct and hands it to a panel. Control flows
 * back through the callbacks given to the panels, which call the coordinators, whose signals then
 * refresh the panels again. The count of swings without a detected pose is made on a thread of its
 * own and comes back as a queued call.
 */
#include "App/AnalysisPanelsView.h"

#include "App/ImpactCalibration.h"
#include "App/LibraryPaths.h"
#include "App/LibraryViewModel.h"
#include "App/PoseCoordinator.h"
#include "App/SessionAnalysis.h"
#include "App/ShotDataCoordinator.h"
#include "App/ShotDataReader.h"
#include "App/SimProfileCoordinator.h"
#include "App/SimProfileSearch.h"
#include "App/SwingReviewModel.h"

#include <QMetaObject>

#include <algorithm>

namespace App {

namespace {

// An unknown session gets the shared empty list, so a reference can be returned in both cases.
// Otherwise it refers into the library's own map and must not be kept across a reload.
const std::vector<SwingModel::SwingRecord>& swingsOf(const LibraryViewModel& library,
                                                     const std::string& sessionID)
{
    static const std::vector<SwingModel::SwingRecord> none;
    const auto& all = library.swingsBySession();
    const auto it = all.find(sessionID);
    return it == all.end() ? none : it->second;
}

/// The swings of `swing`'s session but `swing` itself: what the session-wide pose detection
/// offers and does, beside the swing on screen, which has its own button.
std::vector<SwingModel::SwingRecord> othersOf(const LibraryViewModel& library,
                                              const SwingModel::SwingRecord& swing)
{
    std::vector<SwingModel::SwingRecord> others;
    for (const auto& other : swingsOf(library, swing.sessionID))
        if (other.id != swing.id)
            others.push_back(other);
    return others;
}

} // namespace

// The panels are made without a parent, to be placed by whoever takes sections(). Their callbacks
// look the swing up when they run, so a button acts on the swing shown at that moment and does
// nothing when there is none.
AnalysisPanelsView::AnalysisPanelsView(Coordinators coordinators, ScreenCallbacks screen,
                                       QObject* parent)
    : QObject(parent), c_(coordinators), screen_(std::move(screen))
{
    shot_ = new ReviewUI::ShotPanel;
    shotData_ = new ReviewUI::ShotDataPanel;
    pose_ = new ReviewUI::PosePanel({
        .onSetVisible =
            [this](bool on) {
                // The view's own state changes first, so the panel is already redrawn when the
                // screen is told.
                setShowsPose(on);
                if (screen_.onShowsPose)
                    screen_.onShowsPose(on);
            },
        .onDetect =
            [this] {
                if (const auto s = swing())
                    c_.pose.detect(*s, impactMarkerFrame());
            },
        .onDetectAll =
            [this] {
                if (const auto s = swing())
                    c_.pose.detectAll(othersOf(c_.library, *s), {}, std::nullopt);
            },
    });
    guides_ = new ReviewUI::GuidePanel([this](const std::set<AnalysisCore::GuideLayer>& layers) {
        // The change came from the guide panel itself, so it is only remembered and passed on. A
        // change from outside goes through setVisibleGuides(), which also redraws the panel.
        visibleGuides_ = layers;
        if (screen_.onVisibleGuides)
            screen_.onVisibleGuides(layers);
    });
    positions_ = new ReviewUI::PPositionList({
        .onSeek =
            [this](std::int64_t frame) {
                if (screen_.onSeek)
                    screen_.onSeek(frame);
            },
        .onSetHandedness =
            [this](AnalysisCore::Handedness hand) {
                c_.pose.overrideHandedness(hand, impactMarkerFrame());
            },
    });
    impactPanel_ = new ReviewUI::ImpactPanel({
        .onCalibrate =
            [this](std::int64_t offset) {
                const auto s = session();
                if (!s)
                    return;
                // The order matters: the new offset is applied, the library reread, and the
                // markers refreshed before impactMarkerFrame() is asked for the frame the
                // positions are recomputed from. Recomputing earlier would use the impact from
                // before the calibration.
                c_.impact.apply(offset, *s);
                c_.library.reload();
                c_.markers.refresh();
                c_.pose.recomputePositions(impactMarkerFrame());
                if (screen_.onImpactChanged)
                    screen_.onImpactChanged();
            },
        .onSetMarkerHere =
            [this](std::int64_t frame) {
                const auto s = swing();
                if (!s)
                    return;
                c_.impact.setMarker(frame, *s);
                // Refreshed before the next line, since impactMarkerFrame() reads the markers and
                // would otherwise give the frame from before the move.
                c_.markers.refresh();
                c_.pose.recomputePositions(impactMarkerFrame());
                if (screen_.onImpactChanged)
                    screen_.onImpactChanged();
            },
        .onSeekToMarker =
            [this](std::int64_t frame) {
                if (screen_.onSeek)
                    screen_.onSeek(frame);
            },
    });
    tempo_ = new ReviewUI::TempoPanel;

    auto& library = c_.library;
    connect(&library, &LibraryViewModel::swingsBySessionChanged, this,
            &AnalysisPanelsView::refresh);
    connect(&library, &LibraryViewModel::sessionsChanged, this, &AnalysisPanelsView::refresh);
    // Of the panels, only the impact panel is redrawn here; positions that depend on the marker
    // are recomputed by the callbacks that move it.
    connect(&c_.markers, &SwingReviewModel::markersChanged, this,
            &AnalysisPanelsView::refreshImpact);
    // Counting the session's undetected swings reads the library, so it is done when a track
    // or a batch changes, not on every progress tick of a detection.
    for (auto signal : {&PoseCoordinator::trackChanged, &PoseCoordinator::batchChanged})
        connect(&c_.pose, signal, this, [this] {
            countUndetected();
            refreshPose();
        });
    for (auto signal :
         {&PoseCoordinator::progressChanged, &PoseCoordinator::positionsChanged,
          &PoseCoordinator::handednessChanged, &PoseCoordinator::topUncertaintyChanged,
          &PoseCoordinator::whyNotTrackableChanged})
        connect(&c_.pose, signal, this, &AnalysisPanelsView::refreshPose);
    for (auto signal :
         {&ShotDataCoordinator::progressChanged, &ShotDataCoordinator::lastSummaryChanged})
        connect(&c_.shots, signal, this, &AnalysisPanelsView::refreshShotData);
    for (auto signal :
         {&SimProfileCoordinator::isMarkingChanged, &SimProfileCoordinator::draftChanged,
          &SimProfileCoordinator::samplesChanged, &SimProfileCoordinator::isDetectingChanged})
        connect(&c_.profiles, signal, this, &AnalysisPanelsView::refreshShotData);
    // Whether a search for the screen is pending depends on which session is being imported, so
    // the shot data is refreshed when a library task starts or ends.
    connect(&c_.library, &LibraryViewModel::taskRunningChanged, this,
            &AnalysisPanelsView::refreshShotData);
    // The background analysis is optional; refreshShotData() checks for it as well.
    if (c_.analysis)
        connect(c_.analysis, &SessionAnalysis::queueChanged, this,
                &AnalysisPanelsView::refreshShotData);
    refresh();
}

AnalysisPanelsView::~AnalysisPanelsView()
{
    // The counting thread reaches the view only through the link, so the view leaves it before
    // anything is torn down.
    link_->leave();
    // A panel that was placed in a window belongs to its parent, which deletes it. Only those
    // never placed are deleted here, and a panel already gone is skipped.
    for (QWidget* panel : sections())
        if (panel && !panel->parent())
            delete panel;
}

std::vector<QWidget*> AnalysisPanelsView::sections() const
{
    // The destructor walks this list too: a panel missing from it would leak if it was never given
    // a parent.
    return {shot_, shotData_, pose_, guides_, positions_, impactPanel_, tempo_};
}

void AnalysisPanelsView::showSwing(std::optional<std::string> swingID)
{
    swingID_ = std::move(swingID);
    refresh();
}

void AnalysisPanelsView::setCurrentFrame(std::int64_t frame)
{
    // Only the positions and the impact panel take the current frame, so a step to another frame
    // redraws just these two, and a repeated frame nothing.
    if (frame == currentFrame_)
        return;
    currentFrame_ = frame;
    refreshPositions();
    refreshImpact();
}

void AnalysisPanelsView::setVisibleGuides(const std::set<AnalysisCore::GuideLayer>& guides)
{
    visibleGuides_ = guides;
    refreshPose();
}

void AnalysisPanelsView::setShowsPose(bool shows)
{
    showsPose_ = shows;
    refreshPose();
}

// Searches every session, as only the swing's id is kept. The result is a copy, so a callback can
// go on using it after the library reloads; it is empty when no swing is chosen or the chosen one
// has left the library.
std::optional<SwingModel::SwingRecord> AnalysisPanelsView::swing() const
{
    if (!swingID_)
        return std::nullopt;
    for (const auto& [sessionID, swings] : c_.library.swingsBySession())
        for (const auto& s : swings)
            if (s.id == *swingID_)
                return s;
    return std::nullopt;
}

std::optional<SwingModel::SessionRecord> AnalysisPanelsView::session() const
{
    const auto s = swing();
    return s ? c_.library.session(s->sessionID) : std::nullopt;
}

// Empty while the markers loaded are still those of another swing, so that its impact is never
// taken for this one's. Callers must accept an empty result, which also means a swing without an
// impact marker.
std::optional<std::int64_t> AnalysisPanelsView::impactMarkerFrame() const
{
    // The markers are the loaded swing's, in frame order.
    if (!swingID_ || c_.markers.loadedSwingID() != swingID_)
        return std::nullopt;
    // The first match wins: with "Impact" at frames 120 and 140 the answer is 120.
    for (const auto& marker : c_.markers.markers())
        if (marker.label == "Impact")
            return marker.frame;
    return std::nullopt;
}

// Starts a new count of the session's other swings and returns at once. The list of swings and the
// counter are made here, on the calling thread; only the counting itself runs on the other one.
void AnalysisPanelsView::countUndetected()
{
    const auto s = swing();
    // Raised even when there is no swing, so a count still under way is recognised as outdated
    // when it arrives.
    const std::uint64_t generation = ++countGeneration_;
    const std::optional<std::string> swingID = s ? std::optional(s->id) : std::nullopt;
    // Another swing's count was of another session: nothing is offered until its own comes.
    if (swingID != countedFor_) {
        // The count leaves out the swing on screen, so it holds for that swing alone. A recount
        // for the same swing keeps the former number on show until the new one arrives, which
        // avoids a flicker through zero.
        countedFor_ = swingID;
        undetected_ = 0;
    }
    if (!s) {
        counting_ = {};
        return;
    }
    // Judging a swing reads and decodes its stored track: a session of many long swings would
    // hold the window still.
    counting_ = SwingModel::UnwaitedThread(
        [link = link_, generation,
         count = c_.pose.undetectedCounter(othersOf(c_.library, *s))](std::stop_token stop) {
            // A count that ends without a number reports nothing, and the number on show stays.
            const auto counted = count(stop);
            if (!counted)
                return;
            // Widgets may be touched only on their own thread, so the result is posted to the view
            // instead of being set here. The link guards the pointer while posting, and Qt
            // discards a queued call whose receiver is destroyed before it runs.
            link->withOwner([&](AnalysisPanelsView& view) {
                QMetaObject::invokeMethod(
                    &view,
                    [view = &view, generation, n = *counted] {
                        view->undetectedCounted(generation, n);
                    },
                    Qt::QueuedConnection);
            });
        });
}

void AnalysisPanelsView::undetectedCounted(std::uint64_t generation, std::int64_t count)
{
    // If count 4 is still running when the swing changes and count 5 starts, the result of 4 is
    // dropped here whichever finishes first. An unchanged number needs no redraw.
    if (generation != countGeneration_ || count == undetected_)
        return;
    undetected_ = count;
    refreshPose();
}

void AnalysisPanelsView::refresh()
{
    // Comes before refreshPose(), because a change of swing sets the count to zero and the pose
    // panel must not show the former swing's number.
    countUndetected();
    refreshShot();
    refreshShotData();
    refreshPose();
    refreshImpact();
}

void AnalysisPanelsView::refreshShot()
{
    const auto s = swing();
    ReviewUI::ShotTagging tagging;
    if (s) {
        tagging.club = s->club;
        tagging.view = s->view;
        tagging.untaggedAfter = c_.library.untaggedAfter(*s);
    }
    // The club is wrapped twice because tag() tells two cases apart: an outer value holding no
    // club sets the swing to no club, while a plain nullopt, as in onSetView below, leaves the
    // club out of the change.
    tagging.onSetClub = [this](std::optional<SwingModel::Club> club) {
        if (const auto s = swing())
            c_.library.tag(*s, std::optional<std::optional<SwingModel::Club>>(club), std::nullopt);
    };
    tagging.onSetView = [this](SwingModel::ViewAngle view) {
        if (const auto s = swing())
            c_.library.tag(*s, std::nullopt, view);
    };
    tagging.onApplyClubToRest = [this](SwingModel::Club club) {
        if (const auto s = swing())
            c_.library.applyClubToRest(*s, club);
    };
    shot_->setTagging(std::move(tagging));
}

// Gathers everything the shot-data panel shows in one go, from the swing, its session and three
// coordinators. Without a swing or session their fields keep their defaults, but the callbacks are
// still set, as each checks for itself.
void AnalysisPanelsView::refreshShotData()
{
    const auto s = swing();
    const auto sess = session();
    ReviewUI::ShotDataInput input;
    if (s) {
        // A value the library refused shows as it was typed, until it is stored.
        input.data = c_.shots.shown(*s);
        // The next swing as the shot-data reader finds it, and whose strike is missing now.
        std::vector<AnalysisCore::ShotAttribution::SwingSummary> summaries;
        for (const auto& other : swingsOf(c_.library, s->sessionID))
            summaries.push_back(ShotDataReader::summary(other));
        // The swing's own summary is compared with those of the whole session. When no successor
        // is found the swing is the last of its session, and missingImpact() is then given a null
        // pointer.
        const auto own = ShotDataReader::summary(*s);
        const auto* next = AnalysisCore::ShotAttribution::successor(own, summaries);
        input.isLastOfSession = !next;
        input.missingImpact = AnalysisCore::ShotAttribution::missingImpact(own, next);
    }
    if (sess) {
        input.profile = sess->simProfile;
        // An import or the background analysis will still look for the screen: a look by hand
        // meanwhile would only race it.
        input.isSearchPending =
            !sess->simProfile && (c_.library.importingSessionID() == sess->id ||
                                  (c_.analysis && c_.analysis->isPending(sess->id)));
        input.sessionsAwaitingNames =
            static_cast<std::int64_t>(c_.library.sessionsAwaitingNames(*sess).size());
    }
    input.isMarking = c_.profiles.isMarking();
    input.draftFields = c_.profiles.draft();
    input.draftSamples = c_.profiles.samples();
    input.isDetecting = c_.profiles.isDetecting();
    if (const auto& progress = c_.shots.progress())
        input.readProgress = ReviewUI::ShotDataInput::ReadProgress{progress->done, progress->total};
    input.readSummary = c_.shots.lastSummary();

    const auto proxy = [this](const SwingModel::SwingRecord& swing) {
        return LibraryPaths::mediaFile(c_.library.environment().libraryRoot(), swing.proxyPath);
    };
    const auto reload = [this] { c_.library.reload(); };
    input.onAutoDetect = [this, proxy] {
        const auto s = swing();
        const auto url = s ? proxy(*s) : std::nullopt;
        if (!url)
            return;
        // A url exists only when there is a swing, so the swing can be read here without another
        // check. The search is centred from the impact marker, which may be empty.
        c_.profiles.autoDetect(*url, SimProfileSearch::centre(impactMarkerFrame()), s->frameCount(),
                               s->frameDuration, s->displaySize, s->sessionID);
    };
    input.onBeginMarking = [this] {
        const auto s = swing();
        const auto sess = session();
        c_.profiles.beginMarking(sess ? sess->simProfile : std::nullopt,
                                 s ? s->shotData : std::nullopt);
    };
    input.onMarkField = [this, proxy](const SwingModel::NormalizedRect& box, std::int64_t frame) {
        const auto s = swing();
        if (const auto url = s ? proxy(*s) : std::nullopt)
            c_.profiles.mark(box, *url, frame, s->frameDuration);
    };
    // The session is found through the swing, so when there is a session there is a swing as well,
    // and its display size can be read.
    input.onFinishMarking = [this, reload] {
        const auto s = swing();
        if (const auto sess = session())
            c_.profiles.finish(*sess, s->displaySize, reload);
    };
    input.onRenameField = [this](std::int64_t index, const std::string& name) {
        c_.profiles.rename(index, name);
    };
    input.onSetUnit = [this](std::int64_t index, const std::string& unit) {
        c_.profiles.setUnit(index, unit);
    };
    input.onRemoveField = [this](std::int64_t index) { c_.profiles.removeField(index); };
    input.onClearProfile = [this, reload] {
        const auto sess = session();
        if (!sess)
            return;
        // A refusal reaches the window's alert as the coordinator's error.
        c_.profiles.clearProfile(*sess, reload);
    };
    input.onRead = [this, reload] {
        if (const auto sess = session())
            c_.shots.read(*sess, swingsOf(c_.library, sess->id), reload);
    };
    input.onApplyNames = [this] {
        if (const auto sess = session())
            c_.library.applyNames(*sess);
    };
    input.onCorrect = [this](const std::string& fieldID,
                             const std::string& text) -> std::optional<std::string> {
        const auto s = swing();
        if (!s)
            return std::nullopt;
        // The session is fetched before the reload and may be missing, in which case the
        // correction is made without a profile. The refusal is kept over the reload and handed
        // back to the panel.
        const auto sess = session();
        auto refusal = c_.shots.correct(fieldID, text, *s, sess ? sess->simProfile : std::nullopt);
        c_.library.reload();
        return refusal;
    };
    shotData_->setInput(std::move(input));
}

void AnalysisPanelsView::refreshPose()
{
    const auto s = swing();
    // The pose coordinator may still hold another swing. Until it has loaded this one, the panels
    // get no track, progress or positions, so one swing's pose is not shown beside another's
    // video.
    const bool loaded = s && c_.pose.loadedSwingID() == s->id;
    ReviewUI::PosePanel::Inputs inputs;
    if (loaded) {
        inputs.track = c_.pose.track();
        inputs.progress = c_.pose.progress();
        inputs.whyNotTrackable = c_.pose.whyNotTrackable();
    }
    // Visibility, the undetected count and the batch do not depend on the loaded swing, so they
    // are passed on in either case.
    inputs.isVisible = showsPose_;
    inputs.undetectedInSession = undetected_;
    if (const auto& batch = c_.pose.batch())
        inputs.batch = ReviewUI::PosePanel::Batch{batch->done, batch->total};
    pose_->setInputs(inputs);
    // While the swing is not loaded there is neither a track nor a reason against tracking, so the
    // guides are told of no track but not that the swing is untrackable.
    guides_->setInputs(visibleGuides_, inputs.track.has_value(), !inputs.whyNotTrackable);
    refreshPositions();
    // With no positions there is nothing to time, but the panel still takes a frame duration, so a
    // fixed valid one is given.
    if (s && loaded)
        tempo_->setInputs(c_.pose.positions(), s->frameDuration, c_.pose.topUncertainty());
    else
        tempo_->setInputs({}, *SwingModel::FrameDuration::make(1, 30), 0);
}

// Kept apart from refreshPose() so that stepping through frames can update the current position
// without rebuilding the other pose inputs.
void AnalysisPanelsView::refreshPositions()
{
    const auto s = swing();
    if (s && c_.pose.loadedSwingID() == s->id)
        positions_->setInputs(c_.pose.positions(), c_.pose.handedness(), currentFrame_,
                              !c_.pose.whyNotTrackable());
    else
        positions_->setInputs({}, std::nullopt, currentFrame_);
}

// Shows the detected impact, the marker and the session's offset side by side, each of which may
// be missing. Without a swing the panel is given empty inputs, which clears what the former swing
// left there.
void AnalysisPanelsView::refreshImpact()
{
    const auto s = swing();
    if (!s) {
        impactPanel_->setInputs({});
        return;
    }
    const auto sess = c_.library.session(s->sessionID);
    ReviewUI::ImpactPanel::Inputs inputs;
    inputs.detectedFrame = s->impactDetectedFrame;
    inputs.markerFrame = impactMarkerFrame();
    inputs.sessionOffset = sess ? sess->impactOffsetFrames : std::nullopt;
    inputs.currentFrame = currentFrame_;
    inputs.frameDuration = s->frameDuration;
    inputs.soundsLikeContact = s->impactSoundsLikeContact;
    // Counts the swing on screen too, unlike the pose count: in a session of eight this is 8,
    // while the pose count looks at the other 7.
    inputs.swingsInSession = static_cast<std::int64_t>(swingsOf(c_.library, s->sessionID).size());
    impactPanel_->setInputs(inputs);
}

} // namespace App
