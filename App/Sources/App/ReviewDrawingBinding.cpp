/*
 * Joins the drawing tools, side panels and overlay layers of the player view to the coordinators
 * behind them. An edit changes the view's live annotations first, is then committed to the store,
 * and comes back through annotationsChanged, where it is merged with edits still under way. In the
 * other direction, refresh() reads the view and the coordinators and hands the result to the
 * palette, the panels and the layers. Where the screen may already be going away, isScreenWhole()
 * is asked first, and once it has said no it keeps saying no.
 */
#include "App/ReviewDrawingBinding.h"

#include "App/AnnotationChange.h"
#include "App/AnnotationStore.h"
#include "App/PoseCoordinator.h"
#include "App/ShaftCoordinator.h"
#include "App/SimProfileCoordinator.h"
#include "App/SwingReviewModel.h"
#include "App/UndoManager.h"

#include "ReviewUI/AnnotationEditingLayer.h"
#include "ReviewUI/AnnotationListSection.h"
#include "ReviewUI/AnnotationShapeSection.h"
#include "ReviewUI/AnnotationToolPalette.h"
#include "ReviewUI/MarkerListSection.h"
#include "ReviewUI/PanelColumn.h"
#include "ReviewUI/PlayerView.h"
#include "ReviewUI/ShaftPanel.h"
#include "ReviewUI/ShaftPlacementLayer.h"
#include "ReviewUI/SimProfileLayer.h"

#include <QEvent>
#include <QLineEdit>

namespace App {

using SwingModel::Annotation;

namespace {

// Goes with every commit made here, whether a gesture on the video or the shape section caused it.
const std::string editActionName = "Edit Annotation";

} // namespace

/// What outlives the binding's parts: set once the screen starts going away, after which the
/// store's changes no longer reach it.
struct ReviewDrawingBinding::Shared {
    // Goes from false to true once and is not reset.
    bool screenClosing = false;
};

// The parts are built before the signals are connected, and the first refresh comes last, since
// refresh() uses the palette, the panels and the layers without a null check. The view is the
// parent, so Qt deletes the binding along with it.
ReviewDrawingBinding::ReviewDrawingBinding(ReviewUI::PlayerView& view, Coordinators coordinators)
    : QObject(&view), view_(view), viewObject_(&view), coordinators_(coordinators),
      shared_(std::make_shared<Shared>())
{
    // These guarded pointers turn null when their object is deleted. The commit callback holds
    // them instead of the binding, so it can run without touching the binding.
    const QPointer<AnnotationStore> store = coordinators_.annotations;
    const QPointer<UndoManager> undo = coordinators_.undoManager;
    // Commits go straight to the store, which outlives the screen, so an edit committed while
    // the screen is being taken down still arrives.
    const auto commitToStore = [store, undo](const std::vector<Annotation>& list) {
        if (store)
            store->commit(list, undo.data(), editActionName);
    };

    palette_ = new ReviewUI::AnnotationToolPalette(
        [this](ReviewUI::AnnotationTool tool) { view_.setTool(tool); });
    view_.setToolPalette(palette_);

    editing_ = new ReviewUI::AnnotationEditingLayer(
        view_.aspectRatio(),
        ReviewUI::AnnotationEditingLayer::Bindings{
            .annotations = [this]() -> const std::vector<Annotation>& {
                // The written-out return type keeps this a reference to the view's own list;
                // without it the lambda would return a copy.
                return view_.liveAnnotations();
            },
            .setAnnotations =
                [this](std::vector<Annotation> list) {
                    view_.setLiveAnnotations(std::move(list), false);
                },
            .tool = [this] { return view_.tool(); },
            .setTool = [this](ReviewUI::AnnotationTool tool) { view_.setTool(tool); },
            .selectedID = [this] { return view_.selectedAnnotationID(); },
            .setSelectedID =
                [this](std::optional<std::string> id) {
                    view_.setSelectedAnnotationID(std::move(id));
                },
            .frame = [this] { return view_.playhead().frame(); },
            .onGestureComplete = commitToStore,
            .onTextPlaced =
                [this](const std::string&) {
                    // The text is edited in the inspector's "Label" field: what the golfer types
                    // next goes there, never to the screen's single-key shortcuts.
                    if (!isScreenWhole())
                        return;
                    // The inspector is opened before the field is revealed, because the golfer may
                    // have it hidden.
                    if (!view_.showsInspector())
                        view_.setShowsInspector(true);
                    if (auto* label = shape_->editLabel())
                        view_.inspector()->reveal(label);
                },
        });
    view_.addVideoLayer(editing_);

    shaftLayer_ = new ReviewUI::ShaftPlacementLayer(
        view_.aspectRatio(),
        [this](const SwingModel::NormalizedPoint& grip, const SwingModel::NormalizedPoint& head) {
            // The frame is read when the shaft is placed, not when the layer is made, so the
            // placement belongs to the frame on screen at that moment.
            if (coordinators_.shaft)
                coordinators_.shaft->place({view_.playhead().frame(), grip, head, false});
        });
    view_.addVideoLayer(shaftLayer_);

    simLayer_ = new ReviewUI::SimProfileLayer(
        view_.aspectRatio(), [this](const SwingModel::NormalizedRect& box) {
            if (coordinators_.simProfile)
                coordinators_.simProfile->mark(box, view_.inputs().proxyURL,
                                               view_.playhead().frame(),
                                               view_.swing().frameDuration);
        });
    view_.addVideoLayer(simLayer_);

    // A copy of the shared pointer for the closing callback below, which captures no binding: the
    // flag stays alive for it even if the binding is deleted before the section.
    const auto shared = shared_;
    shape_ = new ReviewUI::AnnotationShapeSection(
        {.onChange =
             [this](std::vector<Annotation> list) {
                 if (isScreenWhole())
                     view_.setLiveAnnotations(std::move(list), false);
             },
         .onCommit = commitToStore,
         .onSelect =
             [this](std::optional<std::string> id) {
                 if (isScreenWhole())
                     view_.setSelectedAnnotationID(std::move(id));
             },
         .onCommitOnClose =
             [shared, commitToStore](const std::vector<Annotation>& list) {
                 // The section goes only with the screen: from here on nothing may reach back
                 // into it.
                 shared->screenClosing = true;
                 commitToStore(list);
             }});
    list_ = new ReviewUI::AnnotationListSection(
        [this](const std::string& id) { view_.setSelectedAnnotationID(id); });
    markers_ = new ReviewUI::MarkerListSection(
        {.onRename =
             [this](const std::string& id, const std::string& label) {
                 if (coordinators_.review)
                     coordinators_.review->renameMarker(id, label);
             },
         .onDelete =
             [this](const std::string& id) {
                 if (coordinators_.review)
                     coordinators_.review->deleteMarker(id);
             }});
    // Placing and showing are kept by the view, not by the panel: the switches set them there, and
    // refresh() reads them back to update the panel and the placement layer.
    shaftPanel_ = new ReviewUI::ShaftPanel(
        {.setPlacing = [this](bool on) { view_.setPlacingShaft(on); },
         .setShowsShaft = [this](bool on) { view_.setShowsShaft(on); },
         .onSeek = [this](std::int64_t frame) { view_.requestSeek(frame); },
         .onDelete =
             [this](std::int64_t frame) {
                 if (coordinators_.shaft)
                     coordinators_.shaft->remove(frame);
             },
         .onFill =
             [this] {
                 if (!coordinators_.shaft || !coordinators_.pose)
                     return;
                 // The track may still be empty here and is passed on as it is. While no hand is
                 // known, the golfer counts as right-handed.
                 coordinators_.shaft->fillBetweenPlacements(
                     view_.swing(), coordinators_.pose->track(),
                     coordinators_.pose->handedness().value_or(AnalysisCore::Handedness::right));
             },
         .onConfirm =
             [this](std::int64_t frame) {
                 if (coordinators_.shaft)
                     coordinators_.shaft->confirm(frame);
             },
         .onClearSuggestions =
             [this] {
                 if (coordinators_.shaft)
                     coordinators_.shaft->clearSuggestions();
             }});
    // insertAnalysisSections() relies on this order: shape first, shaft panel last.
    auto* inspector = view_.inspector();
    inspector->addSection(shape_);
    inspector->addSection(list_);
    inspector->addSection(markers_);
    inspector->addSection(shaftPanel_);

    view_.installEventFilter(this);
    connect(&view_, &ReviewUI::PlayerView::stateChanged, this, [this] { refresh(); });
    if (store) {
        shownStored_ = store->annotations();
        connect(store, &AnnotationStore::annotationsChanged, this, [this, store] {
            if (!isScreenWhole() || !store)
                return;
            // What the library holds now, with an edit still under way on the screen (a drawing
            // being dragged, a slider not let go yet) kept on top of it.
            const auto underWay = AnnotationChange::between(shownStored_, view_.liveAnnotations());
            // Replaced only after the difference is taken. If the store goes from A to A and B
            // while the screen shows A, comparing with the new list first would make B look like a
            // drawing the golfer had just deleted.
            shownStored_ = store->annotations();
            view_.setStoredAnnotations(AnnotationChange::applied(underWay, shownStored_));
        });
    }
    // Typing not committed yet is a step of its own, made before an undo or redo picks its
    // step; committed while the undo runs (as the screen hides for another swing) it would join
    // the undo's own group and be lost to the history.
    if (undo)
        connect(undo.data(), &UndoManager::aboutToUndoOrRedo, this, [this] {
            if (isScreenWhole())
                shape_->commitPending();
        });
    if (coordinators_.review)
        connect(coordinators_.review, &SwingReviewModel::markersChanged, this,
                [this] { refresh(); });
    // Placements take a detour through the view: they are stored in its inputs, and refresh()
    // reads them from there for the shaft panel.
    if (coordinators_.shaft)
        connect(coordinators_.shaft, &ShaftCoordinator::placementsChanged, this,
                [this] { view_.setShaftPlacements(coordinators_.shaft->placements()); });
    if (coordinators_.pose)
        connect(coordinators_.pose, &PoseCoordinator::trackChanged, this, [this] { refresh(); });
    if (coordinators_.simProfile) {
        connect(coordinators_.simProfile, &SimProfileCoordinator::isMarkingChanged, this,
                [this] { refresh(); });
        connect(coordinators_.simProfile, &SimProfileCoordinator::draftChanged, this,
                [this] { refresh(); });
    }
    // The signal tells only of later changes, so placements that already exist are handed over
    // before the first refresh.
    if (coordinators_.shaft)
        view_.setShaftPlacements(coordinators_.shaft->placements());
    refresh();
}

ReviewDrawingBinding::~ReviewDrawingBinding()
{
    shared_->screenClosing = true;
}

// Puts the first two sections at the top and the others just before the shaft panel. Given a, b, c
// and d, the inspector reads a, b, shape, list, markers, c, d, shaft.
void ReviewDrawingBinding::insertAnalysisSections(const std::vector<QWidget*>& sections)
{
    // The first two (shot tags and shot data) stand above the shape section.
    constexpr std::size_t aboveShape = 2;
    auto* inspector = view_.inspector();
    int at = 0;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (i == aboveShape) {
            // The index is searched afresh, because the sections inserted above have moved the
            // shaft panel down: with two of them it now stands at 5, so the third section goes to
            // 5 and the fourth to 6. If the panel is not found, the search ends at the section
            // count.
            at = 0;
            while (at < inspector->sectionCount() && inspector->section(at) != shaftPanel_)
                ++at;
        }
        inspector->insertSection(at++, sections[i]);
    }
}

// Says whether the view may still be used as a PlayerView. A no is remembered in the shared flag,
// which this const method may set because only the pointer to it is const.
bool ReviewDrawingBinding::isScreenWhole() const
{
    // While the screen's base destructor runs (it hides a window and deletes the children,
    // this binding among them) the object is a plain QWidget already.
    if (!shared_->screenClosing &&
        !viewObject_->metaObject()->inherits(&ReviewUI::PlayerView::staticMetaObject))
        shared_->screenClosing = true;
    return !shared_->screenClosing;
}

// Commits half-typed text when the view hides or is about to be deleted by deleteLater(), while
// its members can still be used. The event is only watched: the base call returns false, so the
// view still receives it.
bool ReviewDrawingBinding::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewObject_ &&
        (event->type() == QEvent::Hide || event->type() == QEvent::DeferredDelete) &&
        isScreenWhole())
        shape_->commitPending();
    return QObject::eventFilter(watched, event);
}

// Reads everything anew instead of taking arguments, so any signal can be connected to it whatever
// has changed.
void ReviewDrawingBinding::refresh()
{
    if (!isScreenWhole())
        return;
    const auto& annotations = view_.liveAnnotations();
    const auto& selected = view_.selectedAnnotationID();
    const std::int64_t frame = view_.playhead().frame();
    palette_->setTool(view_.tool());
    shape_->show(annotations, selected, frame);
    list_->show(annotations, selected, frame);
    if (coordinators_.review)
        markers_->show(coordinators_.review->markers());

    // The last field asks only whether a track is loaded: the optional counts as true when it
    // holds one.
    shaftPanel_->show({.placements = view_.inputs().shaftPlacements,
                       .frame = frame,
                       .aspectRatio = view_.aspectRatio(),
                       .isPlacing = view_.isPlacingShaft(),
                       .showsShaft = view_.showsShaft(),
                       .hasPoseTrack = coordinators_.pose && coordinators_.pose->track()});
    shaftLayer_->setVisible(view_.isPlacingShaft());

    // False without a sim profile coordinator, which also keeps the draft() calls below from
    // reaching a null pointer.
    const bool marking = coordinators_.simProfile && coordinators_.simProfile->isMarking();
    // A refresh can come for reasons that have nothing to do with the box, so the layer is given
    // the draft only when it differs from what the layer holds.
    if (marking && simLayer_->existing() != coordinators_.simProfile->draft())
        simLayer_->setExisting(coordinators_.simProfile->draft());
    // Shown after the draft is handed over, so the layer does not appear with an outdated box.
    simLayer_->setVisible(marking);
}

} // namespace App
