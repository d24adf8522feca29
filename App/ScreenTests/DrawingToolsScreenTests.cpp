/*
 * Exercises the drawing tools on a player screen bound to a real library in a temporary folder. A
 * mouse drag on a layer reaches a store or coordinator through `ReviewDrawingBinding`, which also
 * carries changes such as undo back to the screen. Annotations are written to the database after a
 * delay on a hand-driven clock, so tests tell apart what is on screen, what is committed to the
 * store and what is saved. The coordinators must be loaded before the player's inputs are
 * assembled, and the view must be shown and active before keys are sent to it.
 */
#include "LibraryFixtures.h"
#include "ReviewScreenFixtures.h"
#include "SwingFixture.h"

#include "App/AnnotationStore.h"
#include "App/AppEnvironment.h"
#include "App/PoseCoordinator.h"
#include "App/ReviewDrawingBinding.h"
#include "App/Scheduler.h"
#include "App/ShaftCoordinator.h"
#include "App/SimProfileCoordinator.h"
#include "App/SwingReviewModel.h"
#include "App/UndoManager.h"

#include "ReviewUI/AnnotationEditingLayer.h"
#include "ReviewUI/AnnotationListSection.h"
#include "ReviewUI/AnnotationShapeSection.h"
#include "ReviewUI/AnnotationToolPalette.h"
#include "ReviewUI/PanelColumn.h"
#include "ReviewUI/PlayerView.h"
#include "ReviewUI/ShaftPanel.h"
#include "ReviewUI/ShaftPlacementLayer.h"
#include "ReviewUI/SimProfileLayer.h"

#include "Persistence/GuidePreferences.h"
#include "Persistence/PoseRepository.h"
#include "Persistence/SessionRepository.h"
#include "Persistence/ShaftPlacementRepository.h"
#include "Persistence/SwingRepository.h"
#include "Persistence/UserDefaults.h"
#include "ZuruvEri/PoseDetector.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace App;
using namespace std::chrono_literals;
using SwingModel::Annotation;

namespace {

/// A library in a temporary folder holding one session and one swing of 60 frames (480 × 300)
/// with a real proxy and, when asked, the body pose of a synthetic right-handed golfer.
struct Library {
    // The folder is declared first because the environment lives inside it. It is destroyed last,
    // after the database and the repository that use it.
    MediaFixtures::TempFolder folder;
    AppEnvironment environment{folder / "Library"};
    Persistence::SwingRepository swings{environment.database()};

    // Meant to be called once per library: copying the proxy fails when the file is already there.
    // The session is saved before the swing that names it, and the record is returned as the
    // database gives it back.
    SwingModel::SwingRecord addSwing(bool withPose)
    {
        auto swing = ReviewScreenFixtures::swing(60, 30, 480, 300);
        Persistence::SessionRepository(environment.database())
            .save(LibraryFixtures::session(swing.sessionID, "Range"));
        swings.save(swing);
        const auto proxy = environment.libraryRoot() / swing.proxyPath;
        std::filesystem::create_directories(proxy.parent_path());
        std::filesystem::copy_file(ReviewScreenFixtures::makeColourProxy(60, 30, "480x300"), proxy);
        if (withPose) {
            auto track = SwingFixture::track(false);
            track.swingID = swing.id;
            track.modelIdentifier = ZuruvEri::PoseDetector::modelIdentifier;
            Persistence::PoseRepository(environment.database()).save(track);
        }
        return *swings.fetch(swing.id);
    }
};

/// A swing of a real library under review: the screen on its proxy, the coordinators the
/// library window would make, and the drawing tools bound to both.
struct ReviewedSwing {
    Library library;
    SwingModel::SwingRecord swing;
    // Shared with the store, so its delayed save takes place when a test advances this clock and
    // not by real time.
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    UndoManager undo;
    AnnotationStore store;
    SwingReviewModel review{library.environment};
    PoseCoordinator pose{library.environment};
    ShaftCoordinator shaft{library.environment};
    SimProfileCoordinator simProfile{library.environment};
    // Declared after the store, the undo manager and the coordinators, so it is destroyed before
    // them. Closing the view can still commit typed text through its callback, which needs the
    // store and `undo` to be alive.
    std::unique_ptr<ReviewUI::PlayerView> view;
    ReviewDrawingBinding* binding = nullptr;

    explicit ReviewedSwing(bool withPose = true)
        : swing(library.addSwing(withPose)), store(swing, library.environment, clock)
    {
        // The inputs below take markers, track, placements and positions from these objects, so
        // the loading has to come first.
        review.load(swing.id);
        pose.load(swing, std::nullopt);
        shaft.load(swing.id);
        ReviewUI::PlayerInputs inputs{
            swing,           library.environment.libraryRoot() / swing.proxyPath,
            std::nullopt,    review.markers(),
            pose.track(),    shaft.placements(),
            pose.positions()};
        ReviewUI::PlayerCallbacks callbacks;
        // The view hands over its complete list after an edit, and committing it registers one
        // undo step. The lambda keeps `this`, so a `ReviewedSwing` must stay where it was built.
        callbacks.onAnnotationsChanged = [this](const std::vector<Annotation>& list) {
            store.commit(list, &undo, "Edit Annotation");
        };
        ReviewUI::PlaybackEnvironment environment;
        environment.clock = std::make_shared<ReviewScreenFixtures::HandClock>();
        environment.followTimer = std::make_unique<ReviewScreenFixtures::HandTimer>(
            std::make_shared<ReviewScreenFixtures::HandTimer::State>());
        // Guide settings go to a file in the temporary folder, which keeps a run away from the
        // user's own settings and from those of other tests.
        environment.guides = std::make_shared<Persistence::GuidePreferences>(
            std::make_shared<Persistence::UserDefaults>(library.folder / "defaults.json"));
        view = std::make_unique<ReviewUI::PlayerView>(std::move(inputs), std::move(callbacks),
                                                      std::move(environment));
        binding = new ReviewDrawingBinding(*view, {.annotations = &store,
                                                   .undoManager = &undo,
                                                   .review = &review,
                                                   .pose = &pose,
                                                   .shaft = &shaft,
                                                   .simProfile = &simProfile});
        view->resize(1000, 600);
        view->show();
        // Key presses need an active window. `EXPECT` is used because GoogleTest's `ASSERT` macros
        // cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }

    // Reads the database, not the store, so a committed edit shows up here only after its delayed
    // save.
    std::vector<Annotation> stored()
    {
        return library.swings.fetch(swing.id)->annotations.annotations;
    }

    /// The layer's point for a normalised point of the video.
    QPoint on(QWidget* layer, double x, double y)
    {
        // The video is fitted inside the layer and centred, leaving bars on two sides. For a 1000
        // × 600 layer and a ratio of 1.6, the layer is the wider one: w = 600 × 1.6 = 960 and left
        // = 20, so (0.2, 0.3) becomes (212, 180).
        const QRectF video = QRectF(QPointF(), QSizeF(layer->size()));
        const double ratio = view->aspectRatio();
        double w = video.width(), h = video.height();
        if (w / h > ratio)
            w = h * ratio;
        else
            h = w / ratio;
        const double left = (video.width() - w) / 2, top = (video.height() - h) / 2;
        return QPointF(left + x * w, top + y * h).toPoint();
    }

    // Six moves lead to the target, the last one landing exactly on it before the release. With
    // equal end points this amounts to a click, which is how the label test places its text.
    void drag(QWidget* layer, QPoint from, QPoint to)
    {
        QTest::mousePress(layer, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 6; ++i)
            QTest::mouseMove(layer, from + (to - from) * i / 6);
        QTest::mouseRelease(layer, Qt::LeftButton, {}, to);
    }
};

} // namespace

TEST(DrawingTools, ALineDrawnWithTheMouseIsUndoneRedoneAndSavedInItsColour)
{
    ReviewedSwing r;
    auto* layer = r.binding->editingLayer();
    ASSERT_TRUE(layer->isVisible());
    ASSERT_EQ(layer->size(), r.view->videoSurface()->size());

    // "n" chooses the line tool and moves the palette's highlight.
    QTest::keyClick(r.view.get(), Qt::Key_N);
    EXPECT_EQ(r.view->tool(), ReviewUI::AnnotationTool::line);
    EXPECT_TRUE(r.binding->palette()->button(ReviewUI::AnnotationTool::line)->isChecked());

    r.drag(layer, r.on(layer, 0.2, 0.3), r.on(layer, 0.7, 0.6));
    ASSERT_EQ(r.store.annotations().size(), 1u);
    const Annotation line = r.store.annotations()[0];
    EXPECT_EQ(line.kind, Annotation::Kind::line);
    EXPECT_NEAR(line.points[0].x, 0.2, 0.01);
    EXPECT_NEAR(line.points[1].y, 0.6, 0.01);
    // Finishing a shape returns to the select tool and selects the new shape. The shape section
    // follows the selection, hence its title "Line".
    EXPECT_EQ(r.view->tool(), ReviewUI::AnnotationTool::select);
    EXPECT_EQ(r.view->selectedAnnotationID(), line.id);
    EXPECT_EQ(r.undo.undoActionName(), "Edit Annotation");
    EXPECT_EQ(r.binding->shapeSection()->title(), "Line");

    // Undo has to empty the store, the screen and the inspector's list together, and redo has to
    // bring back the same annotation, not a similar new one.
    r.undo.undo();
    EXPECT_TRUE(r.store.annotations().empty());
    EXPECT_TRUE(r.view->liveAnnotations().empty());
    EXPECT_EQ(r.binding->annotationsSection()->rowCount(), 0);
    r.undo.redo();
    EXPECT_EQ(r.view->liveAnnotations(), std::vector{line});

    // Red from the inspector, one edit of its own.
    auto* colour = r.binding->shapeSection()->findChild<QComboBox*>("colour");
    colour->activated(colour->findText("Red"));
    EXPECT_EQ(r.store.annotations()[0].style.color, "#FF3B30FF");

    // Drawing, undo, redo and the colour change have so far reached the store alone. Advancing the
    // clock by the save delay writes the final state.
    EXPECT_TRUE(r.stored().empty());
    r.clock->advance(AnnotationStore::saveDelay);
    ASSERT_EQ(r.stored().size(), 1u);
    EXPECT_EQ(r.stored()[0].style.color, "#FF3B30FF");
    EXPECT_EQ(r.stored()[0].points, line.points);

    // The saved drawing is what the screen paints: red on the video along the line.
    const QImage shot = r.view->videoSurface()->grab().toImage();
    // (0.45, 0.45) is the midpoint between (0.2, 0.3) and (0.7, 0.6), so it lies on the line. The
    // colour has red 255 and green 59; the limits leave room for blending with the video beneath.
    const QPoint middle = r.on(layer, 0.45, 0.45);
    const QColor painted = shot.pixelColor(middle);
    EXPECT_GT(painted.red(), 200);
    EXPECT_LT(painted.green(), 110);
}

// Typing changes the live drawing at once but is committed only when editing ends. Three ways of
// closing the screen must each trigger that commit, and the whole word must be one undo step, so a
// single undo returns to "Label".
TEST(DrawingTools, ALabelTypedAndLeftWithoutReturnIsSavedWhenTheScreenCloses)
{
    enum class Close { deleted, deletedLater, hidden };
    for (const Close close : {Close::deleted, Close::deletedLater, Close::hidden}) {
        SCOPED_TRACE(static_cast<int>(close));
        ReviewedSwing r;
        auto* layer = r.binding->editingLayer();
        QTest::keyClick(r.view.get(), Qt::Key_T);
        r.drag(layer, r.on(layer, 0.5, 0.5), r.on(layer, 0.5, 0.5));
        ASSERT_EQ(r.store.annotations().size(), 1u);
        EXPECT_EQ(r.store.annotations()[0].text, "Label");

        auto* label = r.binding->shapeSection()->findChild<QLineEdit*>("label");
        ASSERT_TRUE(label->isVisible());
        label->setFocus();
        label->selectAll();
        QTest::keyClicks(label, "Hips");
        EXPECT_EQ(r.view->liveAnnotations()[0].text, "Hips");
        EXPECT_EQ(r.store.annotations()[0].text, "Label");

        switch (close) {
        case Close::deleted:
            r.view.reset();
            break;
        case Close::deletedLater:
            // Ownership is released first, or the smart pointer would delete the view a second
            // time. No event loop is running to carry out the deferred deletion, so it is sent
            // explicitly.
            r.view.release()->deleteLater();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            break;
        case Close::hidden:
            r.view->hide();
            // A hidden view still exists, so its live drawing can be checked here. In the other
            // two cases `r.view` is null by now.
            EXPECT_EQ(r.view->liveAnnotations()[0].text, "Hips");
            break;
        }
        EXPECT_EQ(r.store.annotations()[0].text, "Hips");
        r.clock->advance(AnnotationStore::saveDelay);
        EXPECT_EQ(r.stored()[0].text, "Hips");
        r.undo.undo();
        EXPECT_EQ(r.store.annotations()[0].text, "Label");
    }
}

TEST(DrawingTools, ShaftsDrawnOnTwoFramesFillTheFramesBetween)
{
    ReviewedSwing r;
    auto* panel = r.binding->shaftPanel();
    auto* placing = panel->placingToggle();
    EXPECT_FALSE(r.binding->shaftLayer()->isVisible());
    // Aimed near the left edge instead of the default centre, because a Qt check box reacts on its
    // box and label and not on the empty width beside them.
    QTest::mouseClick(placing, Qt::LeftButton, {}, QPoint(8, placing->height() / 2));
    ASSERT_TRUE(r.view->isPlacingShaft());
    auto* layer = r.binding->shaftLayer();
    ASSERT_TRUE(layer->isVisible());

    // A drawn shaft belongs to the frame on screen, so the seek has to come before the drag.
    r.view->seek(10);
    r.drag(layer, r.on(layer, 0.5, 0.4), r.on(layer, 0.3, 0.8));
    r.view->seek(50);
    r.drag(layer, r.on(layer, 0.5, 0.4), r.on(layer, 0.75, 0.7));
    ASSERT_EQ(r.shaft.placements().size(), 2u);
    EXPECT_EQ(r.shaft.placements()[0].frame, 10);
    EXPECT_FALSE(r.shaft.placements()[0].isSuggested);
    EXPECT_EQ(panel->fillButton()->text(), "Fill the frames between");
    ASSERT_TRUE(panel->fillButton()->isEnabled());

    QTest::mouseClick(panel->fillButton(), Qt::LeftButton);
    const auto placements = r.shaft.placements();
    std::set<std::int64_t> suggested;
    for (const auto& p : placements)
        if (p.isSuggested)
            suggested.insert(p.frame);
    // There are 39 frames between 10 and 50; asking for more than 30 allows some to stay empty.
    // The two drawn frames must not turn into suggestions.
    EXPECT_GT(suggested.size(), 30u);
    EXPECT_FALSE(suggested.contains(10));
    EXPECT_FALSE(suggested.contains(50));
    EXPECT_TRUE(suggested.contains(30));
    // Unlike annotations, placements are in the database without the clock being advanced. The
    // database, the coordinator and the view's inputs must hold the same list in the same order.
    EXPECT_EQ(Persistence::ShaftPlacementRepository(r.library.environment.database())
                  .fetchAll(r.swing.id),
              placements);
    EXPECT_EQ(r.view->inputs().shaftPlacements, placements);
    EXPECT_EQ(panel->fillButton()->text(), "Fill again");
    EXPECT_EQ(panel->suggestionsDisclosure()->text(),
              QString::number(suggested.size()) + " suggested");
    EXPECT_EQ(r.shaft.errorMessage(), std::nullopt);
}

TEST(DrawingTools, FillWaitsForABodyPose)
{
    // Two placements would be enough to fill between, as in the test above. The missing pose is
    // what keeps the button disabled, though it stays visible.
    ReviewedSwing r(false);
    r.shaft.place({10, {0.5, 0.4}, {0.3, 0.8}, false});
    r.shaft.place({50, {0.5, 0.4}, {0.7, 0.8}, false});
    auto* fill = r.binding->shaftPanel()->fillButton();
    ASSERT_TRUE(fill->isVisible());
    EXPECT_FALSE(fill->isEnabled());
}

TEST(DrawingTools, TheSimulatorLayerTakesDragsOnlyWhileALayoutIsMarked)
{
    ReviewedSwing r;
    auto* layer = r.binding->simProfileLayer();
    EXPECT_FALSE(layer->isVisible());
    r.simProfile.beginMarking(std::nullopt, std::nullopt);
    ASSERT_TRUE(layer->isVisible());
    // Drawn over every other layer, so a drag marks a box rather than drawing.
    EXPECT_EQ(r.view->videoSurface()->childAt(r.on(layer, 0.5, 0.5)), layer);
    r.drag(layer, r.on(layer, 0.2, 0.2), r.on(layer, 0.6, 0.4));
    EXPECT_TRUE(r.view->liveAnnotations().empty());
    r.simProfile.finish(
        *Persistence::SessionRepository(r.library.environment.database()).fetch(r.swing.sessionID),
        r.swing.displaySize, [] {});
    EXPECT_FALSE(layer->isVisible());
}

TEST(DrawingTools, TheAnalysisPanelsTakeTheirPlacesAroundTheDrawingSections)
{
    ReviewedSwing r;
    std::vector<QWidget*> panels;
    // The first two panels belong ahead of the drawing sections and the other five between the
    // markers and the shaft panel. With the four sections already there this makes eleven,
    // compared by object name.
    for (const char* name :
         {"shot", "shotData", "pose", "guides", "positions", "impact", "tempo"}) {
        panels.push_back(new QWidget);
        panels.back()->setObjectName(name);
    }
    r.binding->insertAnalysisSections(panels);
    std::vector<QString> order;
    auto* inspector = r.view->inspector();
    for (int i = 0; i < inspector->sectionCount(); ++i)
        order.push_back(inspector->section(i)->objectName());
    EXPECT_EQ(order, (std::vector<QString>{"shot", "shotData", "shapeSection", "annotationsSection",
                                           "markersSection", "pose", "guides", "positions",
                                           "impact", "tempo", "shaftPanel"}));
}
