#include "RefusedWritesFixture.h"

#include "App/AnnotationStores.h"
#include "App/LibraryViewModel.h"
#include "App/SwingReviewModel.h"
#include "Persistence/Connection.h"
#include "Persistence/ShaftPlacementRepository.h"
#include "ReviewUI/PlayerView.h"
#include "ReviewUI/ShaftPlacementLayer.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace ShellTest;
using SwingModel::Annotation;
using SwingModel::LibrarySelection;

// A drawing the library refuses is said, stays on screen marked as not saved, and is stored by
// a later try once the library takes it again.
TEST_F(RefusedWrites, ADrawingTheLibraryRefusesIsSaidKeptAndStoredLater)
{
    ASSERT_NO_FATAL_FAILURE(open());
    const auto a = addSwing();
    const auto b = addSwing();
    ASSERT_NE(review(a), nullptr);
    EXPECT_FALSE(shownAsNotSaved());

    refuse("swing");
    const Annotation drawn = line(0.3);
    screen()->setLiveAnnotations({drawn}, true);
    // Leaving the swing saves at once.
    ASSERT_NE(review(b), nullptr);
    EXPECT_TRUE(refusedAs("Could not save annotations: ")) << said_;
    EXPECT_TRUE(stored(a).empty());

    // Coming back shows the line, marked. The library still refuses it for the same reason,
    // which the golfer has heard: the mark says it, no alert says it again.
    ASSERT_NE(review(a), nullptr);
    EXPECT_EQ(screen()->liveAnnotations(), std::vector{drawn});
    EXPECT_TRUE(shownAsNotSaved());
    QCoreApplication::processEvents();
    EXPECT_EQ(visibleAlert(*window, "errorAlert"), nullptr);
    EXPECT_TRUE(stored(a).empty());

    // Once the library takes writes again, the next try stores it and the mark goes.
    allow("swing");
    ASSERT_NE(review(b), nullptr);
    EXPECT_EQ(stored(a), std::vector{drawn});
    ASSERT_NE(review(a), nullptr);
    EXPECT_FALSE(shownAsNotSaved());
    EXPECT_EQ(visibleAlert(*window, "errorAlert"), nullptr);

    restart();
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !library().model().sessions().empty(); }));
    ASSERT_NE(review(a), nullptr);
    EXPECT_EQ(screen()->liveAnnotations(), std::vector{drawn});
}

// A drawing that breaks the document's rules is never stored: the golfer is told why.
TEST_F(RefusedWrites, ADrawingRefusedByItsRulesIsSaid)
{
    ASSERT_NO_FATAL_FAILURE(open());
    const auto a = addSwing();
    const auto b = addSwing();
    ASSERT_NE(review(a), nullptr);
    Annotation bent = line(0.3);
    bent.kind = Annotation::Kind::angle;
    screen()->setLiveAnnotations({bent}, true);
    ASSERT_NE(review(b), nullptr);
    EXPECT_TRUE(takeAlert().starts_with("Could not save annotations: "));
    EXPECT_TRUE(stored(a).empty());
}

// Quitting with a drawing the library still refuses asks first; "Cancel" keeps the window.
TEST_F(RefusedWrites, QuittingWithARefusedDrawingAsksFirst)
{
    ASSERT_NO_FATAL_FAILURE(open());
    const auto a = addSwing();
    ASSERT_NE(review(a), nullptr);
    refuse("swing");
    screen()->setLiveAnnotations({line(0.3)}, true);

    auto* quit = window->findChild<QAction*>("quit");
    ASSERT_NE(quit, nullptr);
    quit->trigger();
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return visibleAlert(*window, "unsavedAlert") != nullptr; }));
    auto* ask = visibleAlert(*window, "unsavedAlert");
    EXPECT_EQ(ask->text(), "Quit without your changes?");
    EXPECT_EQ(quits, 0);
    // The question is the one alert: the last try's refusal is what it asks about.
    QApplication::processEvents();
    EXPECT_EQ(visibleAlert(*window, "errorAlert"), nullptr);
    QAbstractButton* cancel = nullptr;
    QAbstractButton* quitAnyway = nullptr;
    for (auto* button : ask->findChildren<QAbstractButton*>()) {
        if (button->text() == "Cancel")
            cancel = button;
        if (button->text() == "Quit Anyway")
            quitAnyway = button;
    }
    ASSERT_NE(cancel, nullptr);
    ASSERT_NE(quitAnyway, nullptr);
    // Return keeps the edits.
    EXPECT_EQ(static_cast<QAbstractButton*>(ask->defaultButton()), cancel);
    EXPECT_TRUE(cancel->hasFocus() || ask->focusWidget() == cancel);
    QTest::keyClick(ask, Qt::Key_Return);
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return visibleAlert(*window, "unsavedAlert") == nullptr; }));
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(visibleAlert(*window, "errorAlert"), nullptr);

    // Stored meanwhile: quitting goes ahead without asking.
    allow("swing");
    quit->trigger();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(visibleAlert(*window, "unsavedAlert"), nullptr);
}

// Markers and shafts changed on the review screen while the library refuses them: the first
// refusal is said and the next ones, for the same reason, join its mark; each edit stays on
// screen marked as not saved, and a later try stores it.
TEST_F(RefusedWrites, MarkerAndShaftEditsTheLibraryRefusesAreSaidKeptAndStoredLater)
{
    ASSERT_NO_FATAL_FAILURE(open());
    const auto a = addSwing();
    const auto b = addSwing();
    ASSERT_NE(review(a), nullptr);
    library().review().addMarker(a.id, 12);
    ASSERT_EQ(screen()->inputs().markers.size(), 1u);

    refuse("marker");
    auto* label = screen()->findChild<QLineEdit*>("markerLabel");
    ASSERT_NE(label, nullptr);
    label->setFocus();
    label->selectAll();
    QTest::keyClicks(label, "T");
    label->clearFocus();
    EXPECT_TRUE(refusedAs("Could not rename that marker: ")) << said_;
    ASSERT_EQ(screen()->inputs().markers.size(), 1u);
    EXPECT_EQ(screen()->inputs().markers[0].label, "T");
    EXPECT_EQ(notSavedMark(), "Markers not saved");
    auto* remove = screen()->findChild<QToolButton*>("deleteMarker");
    ASSERT_NE(remove, nullptr);
    remove->click();
    // Refused for the reason already said, while its mark shows: it joins the mark unalerted.
    QCoreApplication::processEvents();
    EXPECT_EQ(visibleAlert(*window, "errorAlert"), nullptr);
    EXPECT_TRUE(screen()->inputs().markers.empty());
    EXPECT_EQ(environment()->markers().fetchAll(a.id).size(), 1u);

    refuse("shaft_placement", "INSERT");
    screen()->setPlacingShaft(true);
    auto* layer = screen()->findChild<ReviewUI::ShaftPlacementLayer*>();
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(layer->isVisible());
    const auto at = [&](QPointF p) { return pictureAt(*layer, screen()->aspectRatio(), p); };
    QTest::mousePress(layer, Qt::LeftButton, {}, at({0.5, 0.3}));
    QTest::mouseMove(layer, at({0.5, 0.5}));
    QTest::mouseRelease(layer, Qt::LeftButton, {}, at({0.5, 0.8}));
    QCoreApplication::processEvents();
    EXPECT_EQ(visibleAlert(*window, "errorAlert"), nullptr);
    EXPECT_EQ(screen()->inputs().shaftPlacements.size(), 1u);
    EXPECT_EQ(notSavedMark(), "Markers and shafts not saved");
    const Persistence::ShaftPlacementRepository shafts(environment()->database());
    EXPECT_TRUE(shafts.fetchAll(a.id).empty());

    // Showing another swing tries them again, and the library refuses them for the reasons the
    // golfer has heard: no alert says so again, and the mark stays with its own swing.
    ASSERT_NE(review(b), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(visibleAlert(*window, "errorAlert"), nullptr);
    EXPECT_EQ(notSavedMark(), "");
    ASSERT_NE(review(a), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(visibleAlert(*window, "errorAlert"), nullptr);
    EXPECT_EQ(notSavedMark(), "Markers and shafts not saved");

    // Once the library takes writes again, coming back to the swing stores both.
    allow("marker");
    allow("shaft_placement");
    ASSERT_NE(review(b), nullptr);
    ASSERT_NE(review(a), nullptr);
    EXPECT_TRUE(environment()->markers().fetchAll(a.id).empty());
    EXPECT_EQ(shafts.fetchAll(a.id), screen()->inputs().shaftPlacements);
    EXPECT_EQ(shafts.fetchAll(a.id).size(), 1u);
    EXPECT_EQ(notSavedMark(), "");
    EXPECT_EQ(visibleAlert(*window, "errorAlert"), nullptr);
}

// Typing a marker's label while the library refuses it: every keystroke lands in the field, and
// the refusal is said once, in a sentence, when the golfer leaves the field. A refusal that a
// later keystroke stored is not said at all.
TEST_F(RefusedWrites, TypingALabelThroughARefusalLosesNoKeystrokeAndAlertsOnce)
{
    ASSERT_NO_FATAL_FAILURE(open());
    const auto a = addSwing();
    ASSERT_NE(review(a), nullptr);
    library().review().addMarker(a.id, 12);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* label = screen()->findChild<QLineEdit*>("markerLabel");
    ASSERT_NE(label, nullptr);
    label->setFocus(Qt::MouseFocusReason);
    label->selectAll();
    ASSERT_EQ(QApplication::focusWidget(), label);

    refuse("marker");
    // As a keyboard types: each key goes to whatever has the focus by then.
    const auto type = [&](const std::string& keys) {
        for (const char key : keys) {
            QTest::keyClick(QApplication::focusWidget(), key);
            QApplication::processEvents();
        }
    };
    type("Top");
    EXPECT_EQ(label->text(), "Top");
    EXPECT_EQ(QApplication::focusWidget(), label);
    EXPECT_EQ(visibleAlert(*window, "errorAlert"), nullptr);
    ASSERT_EQ(screen()->inputs().markers.size(), 1u);
    EXPECT_EQ(screen()->inputs().markers[0].label, "Top");
    EXPECT_EQ(notSavedMark(), "Markers not saved");

    label->clearFocus();
    EXPECT_TRUE(refusedAs("Could not rename that marker: ")) << said_;
    QApplication::processEvents();
    EXPECT_EQ(visibleAlert(*window, "errorAlert"), nullptr) << "said once";

    // Refused again, then stored by the next keystroke once the library takes writes: by the
    // time the golfer leaves the field there is nothing left to tell.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    label->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), label);
    type("s");
    allow("marker");
    type("!");
    EXPECT_EQ(environment()->markers().fetchAll(a.id).at(0).label, "Tops!");
    EXPECT_EQ(notSavedMark(), "");
    label->clearFocus();
    QApplication::processEvents();
    EXPECT_EQ(visibleAlert(*window, "errorAlert"), nullptr);
    EXPECT_EQ(library().review().errorMessage(), std::nullopt);
}

// A library holding the largest revision counter (a deleted session an archive or a phone
// brought) can stamp no further edit. The golfer is told so in words that say why and what
// still works, each edit is said once, what was drawn stays on screen marked as not saved, and
// nothing in the library changes.
TEST_F(RefusedWrites, ALibraryAtTheLargestRevisionCounterSaysWhyAndKeepsWhatWasDrawn)
{
    const std::string why =
        "This library can store no more changes, because something it received from a library "
        "archive or from your phone carries the largest revision number there is and each "
        "change needs a larger one. Everything in it can still be watched, synced with your "
        "phone and exported.";
    ASSERT_NO_FATAL_FAILURE(open());
    const auto a = addSwing();
    const auto b = addSwing();
    const auto received = addSessionWithSwing();
    sql("UPDATE session SET revision_counter = 9007199254740991, deleted_at = updated_at "
        "WHERE id = '" +
        received.sessionID + "'");
    library().model().reload();
    const auto kept = allRows(environment()->database());

    ASSERT_NE(review(a), nullptr);
    auto* club = screen()->findChild<QComboBox*>("clubPicker");
    ASSERT_NE(club, nullptr);
    const int driver = club->findText("Driver");
    ASSERT_GE(driver, 0);
    club->setCurrentIndex(driver);
    emit club->activated(driver);
    EXPECT_EQ(takeAlert(), "Could not save that: " + why);

    const Annotation drawn = line(0.3);
    screen()->setLiveAnnotations({drawn}, true);
    ASSERT_NE(review(b), nullptr);
    // Refused for the reason the club's alert already gave, while the club waits marked: the
    // drawing joins the mark without another alert.
    QCoreApplication::processEvents();
    EXPECT_EQ(visibleAlert(*window, "errorAlert"), nullptr);
    ASSERT_NE(review(a), nullptr);
    EXPECT_EQ(screen()->liveAnnotations(), std::vector{drawn});
    EXPECT_EQ(notSavedMark(), "Drawings and tags not saved");
    EXPECT_EQ(screen()->findChild<QComboBox*>("clubPicker")->currentText(), "Driver");
    QCoreApplication::processEvents();
    EXPECT_EQ(visibleAlert(*window, "errorAlert"), nullptr);

    // No stamped row changed; the body tracking of the new swings (never stamped) may have
    // arrived meanwhile.
    auto changes = rowChanges(kept, allRows(environment()->database()));
    std::erase_if(changes, [](const std::string& row) { return row.starts_with("pose_track "); });
    EXPECT_EQ(changes, std::vector<std::string>{});
}
