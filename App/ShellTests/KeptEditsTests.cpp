#include "RefusedWritesFixture.h"

#include "App/AnnotationStores.h"
#include "App/ShaftCoordinator.h"
#include "App/SwingReviewModel.h"
#include "ReviewUI/PanelColumn.h"
#include "ReviewUI/ShotDataPanel.h"
#include "ReviewUI/ShotValueField.h"
#include "SwingModel/Club.h"

#include <QAction>
#include <QComboBox>
#include <QTest>

using namespace ShellTest;
using SwingModel::Club;
using SwingModel::ViewAngle;

namespace {

/// Tags and shot values changed on the review screen while the library refuses the swing's
/// row the way a full disk does.
class KeptEdits : public RefusedWrites {
protected:
    std::optional<SwingModel::SwingRecord> a, b;

    void SetUp() override
    {
        RefusedWrites::SetUp();
        ASSERT_NO_FATAL_FAILURE(open());
        a = addSwing();
        b = addSwing();
        // A layout with a ball speed, and a ball speed of 150 on the swing under review.
        environment()->sessions().update(a->sessionID, [](SwingModel::SessionRecord& session) {
            session.simProfile = SwingModel::SimProfile(
                "Bay", *SwingModel::DisplaySize::make(320, 240),
                {{"ball", "Ball speed", "mph", SwingModel::SimFieldKind::decimal({2, 3}, 1),
                  SwingModel::NormalizedRect{0.1, 0.1, 0.2, 0.1}}});
        });
        environment()->swings().update(a->id, [](SwingModel::SwingRecord& swing) {
            SwingModel::ShotReading ball;
            ball.fieldID = "ball";
            ball.fieldName = "Ball speed";
            ball.rawString = "150.0";
            ball.value = 150;
            ball.confidence = 0.9;
            swing.shotData = SwingModel::ShotData{
                {ball}, std::nullopt, std::nullopt, SwingModel::ShotData::Attribution::manual()};
        });
        library().model().reload();
        ASSERT_NE(review(*a), nullptr);
    }

    template <class T> T* control(const char* name)
    {
        return screen() ? screen()->findChild<T*>(name) : nullptr;
    }
    /// Picks the entry of the picker whose data is `data`, as a click on it does.
    void pick(const char* picker, const QVariant& data)
    {
        auto* combo = control<QComboBox>(picker);
        ASSERT_NE(combo, nullptr);
        const int index = combo->findData(data);
        ASSERT_GE(index, 0);
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    QVariant picked(const char* picker)
    {
        auto* combo = control<QComboBox>(picker);
        return combo ? combo->currentData() : QVariant();
    }
    ReviewUI::ShotValueField* ballField()
    {
        auto* panel = control<ReviewUI::ShotDataPanel>("shotDataPanel");
        if (!panel)
            panel = screen() ? screen()->findChild<ReviewUI::ShotDataPanel*>() : nullptr;
        return panel ? panel->valueField("ball") : nullptr;
    }
    /// Clicks into the field, replaces its text with `text` and presses Return.
    void retype(ReviewUI::ShotValueField* field, const QString& text)
    {
        screen()->inspector()->reveal(field);
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    std::optional<double> storedBall()
    {
        const auto data = environment()->swings().fetch(a->id)->shotData;
        if (data)
            for (const auto& reading : data->readings)
                if (reading.fieldID == "ball")
                    return reading.value;
        return std::nullopt;
    }
};

} // namespace

// A club, a camera view or a shot value the library refuses is kept as the golfer set it: shown
// on leaving the swing and coming back, marked as not saved, asked about at quit, and stored
// by the last try once the library takes writes again.
TEST_F(KeptEdits, RefusedTagsAndShotValuesAreKeptMarkedAskedAboutAndStoredOnceSpaceReturns)
{
    struct Case {
        const char* name;
        std::function<void()> edit;
        std::function<bool()> shown;
        std::function<bool()> stored;
        /// The mark once the edit is refused, with those before it.
        const char* mark;
    };
    const Case cases[] = {
        {"club", [&] { pick("clubPicker", "driver"); },
         [&] { return picked("clubPicker") == "driver"; },
         [&] { return environment()->swings().fetch(a->id)->club == Club::driver; },
         "Tags not saved"},
        {"camera", [&] { pick("cameraPicker", static_cast<int>(ViewAngle::downTheLine)); },
         [&] { return picked("cameraPicker") == static_cast<int>(ViewAngle::downTheLine); },
         [&] { return environment()->swings().fetch(a->id)->view == ViewAngle::downTheLine; },
         "Tags not saved"},
        {"shot value", [&] { retype(ballField(), "155.0"); },
         [&] { return ballField() && ballField()->text() == "155.0"; },
         [&] { return storedBall() == 155.0; }, "Tags and shot values not saved"},
    };
    refuse("swing");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.edit();
        EXPECT_FALSE(c.stored());
        // A value's own line says why at once.
        if (std::string(c.name) == "shot value") {
            auto* line = ballField()->parentWidget()->findChild<QLabel*>("readingRefusal");
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(line->text(), "Could not save that value: The library refused the change.");
        }
        EXPECT_EQ(notSavedMark(), c.mark);
        // Kept: another swing and back shows it as the golfer left it.
        ASSERT_NE(review(*b), nullptr);
        ASSERT_NE(review(*a), nullptr);
        EXPECT_TRUE(c.shown());
        EXPECT_EQ(notSavedMark(), c.mark);
    }
    // The window says it once for the whole disk.
    EXPECT_EQ(alertsNow(),
              std::vector<std::string>{"Could not save that: The library refused the change."});

    EXPECT_TRUE(quitAnswering("Cancel"));
    EXPECT_EQ(quits, 0);
    for (const auto& c : cases)
        EXPECT_FALSE(c.stored()) << c.name;

    allow("swing");
    window->findChild<QAction*>("quit")->trigger();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(visibleAlert(*window, "unsavedAlert"), nullptr);
    for (const auto& c : cases)
        EXPECT_TRUE(c.stored()) << c.name;
    EXPECT_EQ(notSavedMark(), "");
}

// One full disk is one alert: while a refusal is marked, the next edits refused for the same
// reason join the mark quietly, whatever they edit. Something stored in between, or another
// reason, alerts again.
TEST_F(KeptEdits, RefusalsOfOneReasonRaiseOneAlertUntilSomethingIsStoredOrTheReasonChanges)
{
    const std::string refusedChange = "The library refused the change.";
    refuse("swing");
    refuse("marker", "INSERT");
    screen()->setLiveAnnotations({line(0.3)}, true);
    library().annotationStores().flushPending();
    library().review().addMarker(a->id, 5);
    pick("clubPicker", "driver");
    EXPECT_EQ(notSavedMark(), "Drawings, markers and tags not saved");
    EXPECT_EQ(alertsNow(),
              std::vector<std::string>{"Could not save annotations: " + refusedChange});

    // The disk took a marker meanwhile: the next refusal is news.
    allow("marker");
    library().review().addMarker(a->id, 6);
    refuse("marker", "INSERT");
    library().review().addMarker(a->id, 7);
    EXPECT_EQ(alertsNow(),
              std::vector<std::string>{"Could not add a marker at frame 7: " + refusedChange});

    // Another reason is news too.
    environment()->database().writer().writeWithoutTransaction(
        [](Persistence::Connection& c) { c.execute("PRAGMA query_only = 1"); });
    library().shaft().place({9, {0.5, 0.3}, {0.5, 0.8}, false});
    EXPECT_EQ(alertsNow(),
              std::vector<std::string>{
                  "Could not save that shaft: Velloran is not allowed to write to the library."});
    environment()->database().writer().writeWithoutTransaction(
        [](Persistence::Connection& c) { c.execute("PRAGMA query_only = 0"); });
}

// The quit question names what waits, in the words of the mark on the swing: only the kinds of
// edit the library still refuses, each kind alone and two together.
TEST_F(KeptEdits, TheQuitQuestionNamesTheKindsOfEditThatWait)
{
    struct Case {
        const char* kinds;
        std::vector<std::string> tables;
        std::function<void()> edit;
    };
    const auto drawing = [&] {
        screen()->setLiveAnnotations({line(0.3)}, true);
        library().annotationStores().flushPending();
    };
    const auto marker = [&] { library().review().addMarker(a->id, 5); };
    const Case cases[] = {
        {"Drawings", {"swing"}, drawing},
        {"Markers", {"marker"}, marker},
        {"Shafts",
         {"shaft_placement"},
         [&] {
             library().shaft().place({9, {0.5, 0.3}, {0.5, 0.8}, false});
         }},
        {"Tags", {"swing"}, [&] { pick("clubPicker", "driver"); }},
        {"Shot values", {"swing"}, [&] { retype(ballField(), "155.0"); }},
        {"Drawings and markers",
         {"swing", "marker"},
         [&] {
             drawing();
             marker();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kinds);
        for (const auto& table : c.tables)
            refuseRows(table);
        c.edit();
        alertsNow();
        EXPECT_EQ(notSavedMark(), std::string(c.kinds) + " not saved");

        window->findChild<QAction*>("quit")->trigger();
        ASSERT_TRUE(AppTestSupport::waitUntil(
            [&] { return visibleAlert(*window, "unsavedAlert") != nullptr; }));
        auto* ask = visibleAlert(*window, "unsavedAlert");
        EXPECT_EQ(ask->informativeText().toStdString(),
                  "The library could not store some of your " +
                      QString(c.kinds).toLower().toStdString() +
                      ". If you quit now, they are lost.");
        QTest::keyClick(ask, Qt::Key_Escape);
        ASSERT_TRUE(AppTestSupport::waitUntil(
            [&] { return visibleAlert(*window, "unsavedAlert") == nullptr; }));
        EXPECT_EQ(quits, 0);

        // Stored once the library takes them: nothing waits for the next case.
        for (const auto& table : c.tables)
            allowRows(table);
        ASSERT_TRUE(library().storePendingEdits());
        ASSERT_NE(review(*b), nullptr);
        ASSERT_NE(review(*a), nullptr);
        EXPECT_EQ(notSavedMark(), "");
    }
}
