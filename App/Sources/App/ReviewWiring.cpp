#include "App/ReviewWiring.h"

#include "App/AnalysisPanelsView.h"
#include "App/AnnotationStores.h"
#include "App/LibraryPaths.h"
#include "App/LibraryViewModel.h"
#include "App/PhoneVideo.h"
#include "App/PoseCoordinator.h"
#include "App/ReviewDrawingBinding.h"
#include "App/SessionSummaryCoordinator.h"
#include "App/ShaftCoordinator.h"
#include "App/ShotDataCoordinator.h"
#include "App/SwingReviewModel.h"
#include "App/WaitingEdits.h"
#include "ReviewUI/PanelColumn.h"
#include "ReviewUI/PlayerView.h"

#include <QAction>
#include <QPointer>
#include <QStringList>

namespace App {

std::optional<std::int64_t> impactFrame(const std::vector<SwingModel::MarkerRecord>& markers)
{
    for (const auto& marker : markers) {
        if (marker.label == "Impact")
            return marker.frame;
    }
    return std::nullopt;
}

ReviewUI::PlayerView* makeReviewScreen(const SwingModel::SwingRecord& swing,
                                       const ReviewCoordinators& c)
{
    // The swing becomes the one under review, in this order: the pose's impact frame comes
    // from the markers just read.
    c.review->load(swing.id);
    c.pose->load(swing, impactFrame(c.review->markers()));
    c.shaft->load(swing.id);

    AnnotationStore& store = c.stores->storeFor(swing);
    const auto video = videoPresence(c.library->environment(), swing);
    ReviewUI::PlayerInputs inputs{
        swing,
        // A stored path that leads out of the library shows nothing rather than another file.
        LibraryPaths::mediaFile(c.libraryRoot, swing.proxyPath).value_or(std::filesystem::path()),
        swing.filmstripPath ? LibraryPaths::mediaFile(c.libraryRoot, *swing.filmstripPath)
                            : std::nullopt,
        c.review->markers(),
        c.pose->track(),
        c.shaft->placements(),
        c.pose->positions(),
        video == VideoPresence::waitingForPhone,
        // Said with where it was looked for; a stored path that leads out of the library is
        // named as stored.
        video == VideoPresence::missing
            ? std::optional(LibraryPaths::mediaFile(c.libraryRoot, swing.proxyPath)
                                .value_or(std::filesystem::path(swing.proxyPath)))
            : std::nullopt,
    };

    ReviewUI::PlayerCallbacks callbacks;
    callbacks.onAnnotationsChanged =
        [&store, undo = c.undo](const std::vector<SwingModel::Annotation>& list) {
            store.commit(list, undo, "Edit Annotation");
        };
    callbacks.onAddMarker = [review = c.review, id = swing.id](std::int64_t frame) {
        review->addMarker(id, frame);
    };
    // The commands name the swing; what it holds by then (a club tagged, a value corrected on
    // this screen) is read when they run.
    const auto with = [&swing](const std::function<void(const std::string&)>& open) {
        return open ? std::function<void()>([open, id = swing.id] { open(id); })
                    : std::function<void()>();
    };
    callbacks.onAskCoach = with(c.askCoach);
    callbacks.onShowKeyFrames = with(c.showKeyFrames);
    callbacks.onExport = with(c.exportSwing);
    callbacks.onCompare = with(c.compare);
    // The guide choice the screen keeps itself has no line of its own: the window's alert.
    callbacks.onNotSaved = [library = c.library](const std::string& text) {
        library->setErrorMessage(text);
    };

    auto* screen = new ReviewUI::PlayerView(std::move(inputs), std::move(callbacks));
    screen->setStoredAnnotations(store.annotations());
    // A command without its sheet is absent rather than dead.
    const std::pair<const char*, bool> commands[] = {
        {"askCoachAction", bool(c.askCoach)},
        {"keyFramesAction", bool(c.showKeyFrames)},
        {"exportAction", bool(c.exportSwing)},
        {"compareAction", bool(c.compare)},
    };
    for (const auto& [name, offered] : commands)
        if (auto* action = screen->findChild<QAction*>(name))
            action->setVisible(offered);

    // The inspector's analysis panels, owned by the screen and showing its swing.
    auto* panels = new AnalysisPanelsView(
        AnalysisPanelsView::Coordinators{*c.library, *c.review, *c.pose, *c.shotData, *c.simProfile,
                                         *c.calibration, c.analysis},
        AnalysisPanelsView::ScreenCallbacks{
            .onSeek = [screen](std::int64_t frame) { screen->requestSeek(frame); },
            .onVisibleGuides =
                [screen](const std::set<AnalysisCore::GuideLayer>& guides) {
                    screen->setVisibleGuides(guides);
                },
            .onShowsPose = [screen](bool shows) { screen->setShowsPose(shows); },
            .onImpactChanged =
                [summary = c.summary] {
                    if (summary)
                        summary->invalidate();
                },
        },
        screen);
    panels->showSwing(swing.id);
    // The drawing tools over the video and their inspector sections, the analysis panels in
    // their places around them; finished drawings go to the swing's store with undo.
    auto* drawing = new ReviewDrawingBinding(*screen, {.annotations = &store,
                                                       .undoManager = c.undo,
                                                       .review = c.review,
                                                       .pose = c.pose,
                                                       .shaft = c.shaft,
                                                       .simProfile = c.simProfile});
    drawing->insertAnalysisSections(panels->sections());
    // The inspector's controls that read or draw on the picture (detecting this swing's body,
    // placing the shaft, marking the screen's fields) need the movie as the palette does.
    for (const char* name : {"poseDetectRow", "placeShaft", "drawByHand", "editLayout"})
        if (auto* control = screen->findChild<QWidget*>(name))
            screen->needsTheMovie(control);
    const auto follow = [screen, panels] {
        panels->setCurrentFrame(screen->playhead().frame());
        panels->setVisibleGuides(screen->visibleGuides());
        panels->setShowsPose(screen->showsPose());
    };
    follow();
    QObject::connect(screen, &ReviewUI::PlayerView::stateChanged, panels, follow);

    // While it is shown, the screen follows the library: after every reload (the phone sync
    // sheet closing, "Find impacts", the background analysis, a save elsewhere) its markers,
    // shafts and drawings are the swing's rows as stored now, with the golfer's unsaved
    // drawing edits and an edit under way kept on top.
    QObject::connect(c.library, &LibraryViewModel::reloaded, screen,
                     [screen, library = c.library, review = c.review, pose = c.pose,
                      shaft = c.shaft, store = QPointer(&store), id = swing.id] {
                         // What the screen shows and keeps by the swing's tags (the guides of
                         // its camera view) follows the row as stored now.
                         for (const auto& [sessionID, swings] : library->swingsBySession())
                             for (const auto& stored : swings)
                                 if (stored.id == id)
                                     screen->setCameraView(stored.view);
                         const auto impact = impactFrame(review->markers());
                         review->refresh();
                         if (const auto moved = impactFrame(review->markers()); moved != impact)
                             pose->recomputePositions(moved);
                         shaft->refresh();
                         if (store)
                             store->refresh();
                     });

    // Edits the library refused stay on screen, marked until a later try stores them.
    // Only this swing's own refused edits mark it, each with its own reason.
    const auto markNotSaved = [screen, store = QPointer(&store), review = c.review, shaft = c.shaft,
                               library = c.library, shots = c.shotData, id = swing.id] {
        WaitingEdits what;
        std::string why;
        const auto add = [&](bool& kind, bool waits, const std::string& reason) {
            if (!waits)
                return;
            kind = true;
            why = reason;
        };
        if (store)
            add(what.drawings, store->isNotSaved(), store->whyNotSaved());
        add(what.markers, review->isNotSaved(id), review->whyNotSaved(id));
        add(what.shafts, shaft->isNotSaved(id), shaft->whyNotSaved(id));
        add(what.tags, library->isNotSaved(id), library->whyNotSaved(id));
        if (shots)
            add(what.shotValues, shots->isNotSaved(id), shots->whyNotSaved(id));
        if (!what.any())
            return screen->setNotSaved({}, {});
        screen->setNotSaved(what.named() + " not saved",
                            QString::fromStdString(why) +
                                "\nThey are saved again with your next change, when you come "
                                "back to this swing, and before quitting.");
    };
    markNotSaved();
    QObject::connect(&store, &AnnotationStore::isNotSavedChanged, screen, markNotSaved);
    QObject::connect(c.review, &SwingReviewModel::isNotSavedChanged, screen, markNotSaved);
    QObject::connect(c.shaft, &ShaftCoordinator::isNotSavedChanged, screen, markNotSaved);
    QObject::connect(c.library, &LibraryViewModel::isNotSavedChanged, screen, markNotSaved);
    if (c.shotData)
        QObject::connect(c.shotData, &ShotDataCoordinator::isNotSavedChanged, screen, markNotSaved);

    // The drawing binding follows the store and the shafts; the rest of the screen's inputs:
    QObject::connect(c.review, &SwingReviewModel::markersChanged, screen,
                     [screen, review = c.review] { screen->setMarkers(review->markers()); });
    QObject::connect(c.pose, &PoseCoordinator::trackChanged, screen,
                     [screen, pose = c.pose] { screen->setPoseTrack(pose->track()); });
    QObject::connect(c.pose, &PoseCoordinator::positionsChanged, screen,
                     [screen, pose = c.pose] { screen->setPPositions(pose->positions()); });
    return screen;
}

} // namespace App
