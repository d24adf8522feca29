#include "ShellTestSupport.h"

#include "LaunchMonitorScreen.h"
#include "SwingFixture.h"

#include "App/LibraryViewModel.h"
#include "App/PoseCoordinator.h"
#include "App/SessionAnalysis.h"
#include "Persistence/PoseRepository.h"
#include "ReviewUI/PanelColumn.h"
#include "ReviewUI/PlayerView.h"
#include "ReviewUI/SessionSummaryView.h"
#include "ReviewUI/ShotDataPanel.h"
#include "ReviewUI/ShotValueField.h"
#include "ZuruvEri/MediaJobGate.h"
#include "ZuruvEri/PoseDetector.h"

#include <QPushButton>
#include <QTest>

#include <map>

using namespace ShellTest;
using App::RootView;
using SwingModel::LibrarySelection;
using SwingModel::ShotData;
using SwingModel::ShotReading;

namespace {

/// The main window over a session filmed in front of the rendered launch-monitor screen (see
/// LaunchMonitorScreen.h): each swing's clip shows the screen, so a swing's numbers are read on
/// the clip of the swing after it. The swings carry pose tracks, so nothing is analysed in the
/// background; everything the test does goes through the window's screens.
class ShotNumbersShell : public WindowFixture {
protected:
    /// A session whose layout names the screen's ball speed and carry.
    SwingModel::SessionRecord addBay()
    {
        const std::string now = Persistence::Timestamp::now();
        SwingModel::SessionRecord session(
            SwingModel::Uuid::random(), "Bay 3", "", now, "/nowhere/bay.mov", std::nullopt,
            std::nullopt, std::nullopt, std::nullopt, std::nullopt, now, now, std::nullopt);
        const auto& fields = ZuruvEriTest::screenFields();
        session.simProfile = SwingModel::SimProfile(
            "Bay 3",
            *SwingModel::DisplaySize::make(ZuruvEriTest::screenWidth, ZuruvEriTest::screenHeight),
            {{"ball", "Ball speed", "mph", SwingModel::SimFieldKind::decimal({2, 3}, 1),
              ZuruvEriTest::valueRect(fields[0])},
             {"carry", "Carry", "yds", SwingModel::SimFieldKind::decimal({2, 3}, 1),
              ZuruvEriTest::valueRect(fields[1])}});
        environment()->sessions().save(session);
        return session;
    }

    /// Three seconds of the screen as the swing's clip, its strike heard at frame 80; the first
    /// second shows ball speed 152.3 and carry 245.8.
    SwingModel::SwingRecord addSwing(const std::string& sessionID, std::int64_t ordinal,
                                     std::optional<ShotData> shotData)
    {
        return addSwing(sessionID, ordinal, std::move(shotData), ZuruvEriTest::screenMovie(), 90,
                        true);
    }
    SwingModel::SwingRecord addSwing(const std::string& sessionID, std::int64_t ordinal,
                                     std::optional<ShotData> shotData, const fs::path& proxy,
                                     std::int64_t frames, bool tracked)
    {
        const std::string now = Persistence::Timestamp::now();
        const std::string id = SwingModel::Uuid::random();
        SwingModel::SwingRecord swing(
            id, sessionID, ordinal, SwingModel::ViewAngle::unknown, 1000 * ordinal,
            1000 * ordinal + frames - 1, *SwingModel::FrameDuration::make(1, 30),
            *SwingModel::DisplaySize::make(ZuruvEriTest::screenWidth, ZuruvEriTest::screenHeight),
            {1, 0, 0, 1, 0, 0}, SwingModel::ColorInfo::sdrBT709(), false,
            "Media/" + id + "/proxy.mov", std::nullopt, SwingModel::AnnotationDocument{1, {}},
            std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, now,
            now, std::nullopt);
        swing.impactDetectedFrame = 80;
        swing.impactSoundsLikeContact = true;
        swing.shotData = std::move(shotData);
        environment()->swings().save(swing);
        fs::create_directories(environment()->mediaFolder() / id);
        fs::copy_file(proxy, environment()->mediaFolder() / id / "proxy.mov");
        if (tracked) {
            auto track = SwingFixture::track(false);
            track.swingID = id;
            track.modelIdentifier = ZuruvEri::PoseDetector::modelIdentifier;
            Persistence::PoseRepository(environment()->database()).save(track);
        }
        return *environment()->swings().fetch(id);
    }

    static ShotReading reading(const std::string& fieldID, double value,
                               ShotReading::State state = ShotReading::State::read)
    {
        ShotReading r;
        r.fieldID = fieldID;
        r.fieldName = fieldID == "ball" ? "Ball speed" : "Carry";
        r.rawString = QString::number(value, 'f', 1).toStdString();
        r.value = value;
        r.confidence = state == ShotReading::State::corrected ? 1 : 0.9;
        r.state = state;
        return r;
    }
    static ShotData shot(std::vector<ShotReading> readings)
    {
        return {std::move(readings), std::nullopt, std::nullopt, ShotData::Attribution::manual()};
    }

    /// Selects the swing in the library and returns the shot-data section of its review screen.
    ReviewUI::ShotDataPanel* review(const SwingModel::SwingRecord& swing)
    {
        library().model().setSelection(LibrarySelection::forSwing(swing.id));
        auto* screen = qobject_cast<ReviewUI::PlayerView*>(library().detail());
        if (!screen)
            return nullptr;
        return screen->findChild<ReviewUI::ShotDataPanel*>();
    }

    /// Selects the session and returns its summary once it is measured.
    ReviewUI::SessionSummaryView* summary(const SwingModel::SessionRecord& session)
    {
        library().model().setSelection(LibrarySelection::forSession(session.id));
        auto* view = qobject_cast<ReviewUI::SessionSummaryView*>(library().detail());
        if (!view || !AppTestSupport::waitUntil(
                         [&] { return !view->inputs().isLoading && !view->inputs().rows.empty(); }))
            return nullptr;
        return view;
    }

    /// Each figure of the summary's shot data as its name shows it, with its mean and what it
    /// says of the swings that have no value.
    static std::map<QString, std::pair<QString, QString>> figures(QWidget& view)
    {
        // Sections the view replaced are gone once the event loop has had them back.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::map<QString, std::pair<QString, QString>> out;
        for (auto* figure : view.findChildren<QWidget*>("shotFigure")) {
            auto* doubt = figure->findChild<QLabel*>("figureDoubt");
            out[textOf(*figure, "figureName")] = {textOf(*figure, "figureMean"),
                                                  doubt ? doubt->text() : QString()};
        }
        return out;
    }

    /// Whether the view comes to show the figure (a summary measures on its own worker).
    static bool shows(QPointer<ReviewUI::SessionSummaryView> view, const QString& name,
                      const std::pair<QString, QString>& figure)
    {
        return AppTestSupport::waitUntil([&] { return view && figures(*view)[name] == figure; });
    }

    /// Clicks into the field, replaces its text with `text` and presses Return.
    void retype(ReviewUI::ShotValueField* field, const QString& text)
    {
        if (auto* screen = qobject_cast<ReviewUI::PlayerView*>(library().detail()))
            screen->inspector()->reveal(field);
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    std::optional<ShotData> stored(const SwingModel::SwingRecord& swing)
    {
        return environment()->swings().fetch(swing.id)->shotData;
    }
    static std::optional<double> valueOf(const std::optional<ShotData>& data,
                                         const std::string& fieldID)
    {
        if (data)
            for (const auto& r : data->readings)
                if (r.fieldID == fieldID)
                    return r.value;
        return std::nullopt;
    }
};

} // namespace

// A session whose screen the background analysis has still to look for (it waits at the media
// gate behind other work): its swing's shot data says it has not been looked for yet, never
// that nothing was found; once looked for, the screen's layout is there.
TEST_F(ShotNumbersShell, NotFoundIsNeverSaidBeforeTheScreenWasLookedFor)
{
    open();
    auto held = ZuruvEri::MediaJobGate::shared().acquire();
    auto session = addBay();
    environment()->sessions().update(session.id,
                                     [](SwingModel::SessionRecord& s) { s.simProfile.reset(); });
    const auto swing = addSwing(session.id, 0, std::nullopt);
    addSwing(session.id, 1, std::nullopt);
    library().model().reload();
    library().analysis().analyse(session.id, [this] { library().model().reload(); });
    ASSERT_TRUE(library().analysis().isPending(session.id));

    auto* panel = review(swing);
    ASSERT_NE(panel, nullptr);
    QApplication::processEvents();
    EXPECT_EQ(textOf(*panel, "shotInvitationText"),
              "Not looked for yet. The simulator's numbers are looked for in the background once "
              "this session's swings are imported and tracked.");
    EXPECT_FALSE(panel->findChild<QWidget*>("lookAgain")->isVisibleTo(panel));

    held.release();
    ASSERT_TRUE(
        AppTestSupport::waitUntil([&] { return !library().analysis().isPending(session.id); }));
    library().model().reload();
    QApplication::processEvents();
    ASSERT_TRUE(environment()->sessions().fetch(session.id)->simProfile);
    EXPECT_FALSE(environment()->sessions().fetch(session.id)->simProfile->isEmpty());
    EXPECT_FALSE(panel->findChild<QWidget*>("shotInvitation")->isVisibleTo(panel));
}

// Only a layout stored by a search says the screen was looked for: a session whose search the
// golfer stopped before it began has none, and its swing says it was not looked for, never that
// nothing was found. Either way the golfer may look now.
TEST_F(ShotNumbersShell, NotFoundIsSaidOnlyOfAScreenThatWasLookedFor)
{
    const QString notLooked = "Not looked for yet. The simulator's numbers are looked for in the "
                              "background once this session's swings are imported and tracked.";
    const QString notFound = "The simulator's numbers were not found in this session. Scrub to a "
                             "frame showing a shot and try again, or draw the boxes yourself.";
    open();
    const struct {
        const char* what;
        bool stopped;
        QString says;
    } cases[] = {
        {"stopped before the search", true, notLooked},
        {"looked for, nothing found", false, notFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto session = addBay();
        environment()->sessions().update(session.id, [&](SwingModel::SessionRecord& s) {
            s.simProfile.reset();
            // What a search that found nothing stores.
            if (!c.stopped)
                s.simProfile = SwingModel::SimProfile(
                    "Bay 3",
                    *SwingModel::DisplaySize::make(ZuruvEriTest::screenWidth,
                                                   ZuruvEriTest::screenHeight),
                    {});
        });
        const auto swing = addSwing(session.id, 0, std::nullopt);
        addSwing(session.id, 1, std::nullopt);
        library().model().reload();
        if (c.stopped) {
            // Queued behind other work at the media gate, then stopped from the toolbar.
            auto held = ZuruvEri::MediaJobGate::shared().acquire();
            library().analysis().analyse(session.id, [this] { library().model().reload(); });
            ASSERT_TRUE(library().analysis().isPending(session.id));
            auto* stop = window->findChild<QPushButton*>("stopAnalysis");
            ASSERT_NE(stop, nullptr);
            ASSERT_TRUE(AppTestSupport::waitUntil([&] { return stop->isVisible(); }));
            QTest::mouseClick(stop, Qt::LeftButton);
            ASSERT_FALSE(library().analysis().isPending(session.id));
        }
        ASSERT_TRUE(
            AppTestSupport::waitUntil([&] { return !library().analysis().isTaskRunning(); }));
        library().model().reload();
        EXPECT_EQ(environment()->sessions().fetch(session.id)->simProfile.has_value(), !c.stopped);

        auto* panel = review(swing);
        ASSERT_NE(panel, nullptr);
        QApplication::processEvents();
        EXPECT_TRUE(panel->findChild<QWidget*>("shotInvitation")->isVisibleTo(panel));
        EXPECT_EQ(textOf(*panel, "shotInvitationText").toStdString(), c.says.toStdString());
        EXPECT_TRUE(panel->findChild<QWidget*>("lookAgain")->isVisibleTo(panel));
    }
}

// The golfer clears a typed carry while "Read this session again" runs. The read ends after
// it: the carry stays cleared, in the library and on screen, also after a restart, while the
// ball speed the read found is stored.
TEST_F(ShotNumbersShell, AValueClearedWhileTheSessionIsReadStaysClearedAfterARestart)
{
    ASSERT_NO_FATAL_FAILURE(open());
    const auto bay = addBay();
    const auto a =
        addSwing(bay.id, 0, shot({reading("carry", 199.5, ShotReading::State::corrected)}));
    addSwing(bay.id, 1, std::nullopt);
    library().model().reload();
    auto* panel = review(a);
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->valueField("carry"), nullptr);
    ASSERT_EQ(panel->valueField("carry")->text(), "199.5");

    {
        // The read waits at the media gate, having taken the rows as they were at its start.
        auto held = ZuruvEri::MediaJobGate::shared().acquire();
        auto* readAgain = panel->findChild<QPushButton*>("readAgain");
        ASSERT_NE(readAgain, nullptr);
        QTest::mouseClick(readAgain, Qt::LeftButton);
        ASSERT_TRUE(AppTestSupport::waitUntil(
            [] { return ZuruvEri::MediaJobGate::shared().waitingCount() > 0; }));
        retype(panel->valueField("carry"), "");
        ASSERT_EQ(valueOf(stored(a), "carry"), std::nullopt);
    }
    ASSERT_TRUE(
        AppTestSupport::waitUntil([&] { return !textOf(*panel, "shotReadSummary").isEmpty(); }));
    EXPECT_EQ(textOf(*panel, "shotReadSummary"), "Read 1 swing, 1 had nothing to read from.");

    const auto expectAsLeft = [&] {
        EXPECT_EQ(valueOf(stored(a), "carry"), std::nullopt) << "the cleared carry came back";
        EXPECT_EQ(valueOf(stored(a), "ball"), 152.3);
        auto* shown = review(a);
        ASSERT_NE(shown, nullptr);
        auto* carry = shown->valueField("carry");
        EXPECT_TRUE(!carry || carry->text().isEmpty());
        ASSERT_NE(shown->valueField("ball"), nullptr);
        EXPECT_EQ(shown->valueField("ball")->text(), "152.3");
    };
    expectAsLeft();
    ASSERT_NO_FATAL_FAILURE(restart());
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !library().model().sessions().empty(); }));
    expectAsLeft();
}

// A swing whose numbers could not be read, in a session whose screen is marked: its reason invites
// the golfer to type them, and each field of the layout stands empty to take them. What is typed
// is there after a restart, under the same reason.
TEST_F(ShotNumbersShell, ASwingWithNothingReadTakesATypedValueInEachFieldOfTheLayout)
{
    ASSERT_NO_FATAL_FAILURE(open());
    const auto bay = addBay();
    const auto notSettled =
        ShotData::Attribution::none(ShotData::Attribution::Reason::notSettledYet);
    const auto a = addSwing(bay.id, 0, ShotData{{}, std::nullopt, std::nullopt, notSettled});
    addSwing(bay.id, 1, std::nullopt);
    library().model().reload();
    const QString reason = "The next shot came before the simulator had finished this one, so its "
                           "distances were still counting up. Type them in if you have them.";
    auto* panel = review(a);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(textOf(*panel, "shotAttribution"), reason);
    const std::pair<const char*, QString> typed[] = {{"ball", "151.2"}, {"carry", "240.5"}};
    for (const auto& [id, text] : typed) {
        SCOPED_TRACE(id);
        auto* field = panel->valueField(id);
        ASSERT_NE(field, nullptr);
        EXPECT_TRUE(field->isVisibleTo(panel));
        EXPECT_FALSE(field->isReadOnly());
        EXPECT_EQ(field->text(), "");
        EXPECT_EQ(field->placeholderText(), "—");
        retype(field, text);
    }
    EXPECT_EQ(valueOf(stored(a), "ball"), 151.2);
    EXPECT_EQ(valueOf(stored(a), "carry"), 240.5);
    EXPECT_EQ(stored(a)->attribution, notSettled);

    const auto expectTyped = [&] {
        auto* shown = review(a);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(textOf(*shown, "shotAttribution"), reason);
        for (const auto& [id, text] : typed) {
            ASSERT_NE(shown->valueField(id), nullptr) << id;
            EXPECT_EQ(shown->valueField(id)->text(), text) << id;
        }
        EXPECT_FALSE(shown->findChild<QWidget*>("shotNoNumbers")->isVisibleTo(shown));
    };
    expectTyped();
    ASSERT_NO_FATAL_FAILURE(restart());
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return !library().model().sessions().empty(); }));
    expectTyped();
}

// The summary follows its swings as the trends do: a value typed on a swing's review screen and
// a read of the session are in it the next time it is opened, and a change that arrives while
// it is on show (as a phone sync's) updates it in place.
TEST_F(ShotNumbersShell, TheSummaryFollowsEveryChangeToItsSwings)
{
    ASSERT_NO_FATAL_FAILURE(open());
    const auto bay = addBay();
    const auto a = addSwing(bay.id, 0, shot({reading("ball", 150)}));
    const auto b = addSwing(bay.id, 1, shot({reading("ball", 140), reading("carry", 230)}));
    const auto c = addSwing(bay.id, 2, std::nullopt);
    library().model().reload();

    auto* view = summary(bay);
    ASSERT_NE(view, nullptr);
    using Figure = std::pair<QString, QString>;
    EXPECT_TRUE(shows(view, "Ball speed · mph", Figure("145.0", "1 not read")));
    EXPECT_TRUE(shows(view, "Carry · yds", Figure("230.0", "2 not read")));

    // B's ball speed typed on its review screen.
    auto* panel = review(b);
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->valueField("ball"), nullptr);
    retype(panel->valueField("ball"), "160");
    ASSERT_EQ(valueOf(stored(b), "ball"), 160);
    view = summary(bay);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(shows(view, "Ball speed · mph", Figure("155.0", "1 not read")))
        << figures(*view)["Ball speed · mph"].first.toStdString();

    // The session read again from A's screen: A's and B's carries are found on the next clips
    // (their frames did not all agree, so they count as uncertain).
    panel = review(a);
    ASSERT_NE(panel, nullptr);
    QTest::mouseClick(panel->findChild<QPushButton*>("readAgain"), Qt::LeftButton);
    ASSERT_TRUE(
        AppTestSupport::waitUntil([&] { return !textOf(*panel, "shotReadSummary").isEmpty(); }));
    ASSERT_EQ(valueOf(stored(a), "carry"), 245.8);
    view = summary(bay);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(shows(view, "Carry · yds", Figure("245.8", "2 uncertain · 1 not read")))
        << figures(*view)["Carry · yds"].first.toStdString() << " / "
        << figures(*view)["Carry · yds"].second.toStdString();

    // While the summary is on show, C's numbers arrive from elsewhere and the library reloads:
    // the same screen shows them, never blanking meanwhile.
    QPointer<ReviewUI::SessionSummaryView> shown = view;
    bool blanked = false;
    environment()->swings().update(c.id, [&](SwingModel::SwingRecord& swing) {
        swing.shotData = shot({reading("ball", 150), reading("carry", 251.2)});
    });
    library().model().reload();
    ASSERT_TRUE(AppTestSupport::waitUntil([&] {
        blanked = blanked || !shown || shown->inputs().isLoading || shown->inputs().rows.empty();
        return shown && figures(*shown)["Carry · yds"] == Figure("247.6", "2 uncertain");
    }));
    EXPECT_EQ(library().detail(), shown.data());
    EXPECT_FALSE(blanked);
}

// What the library refuses is said where the golfer acted, and what was typed stays: a value
// under its field, the removal of a layout and a detected pose in the window's alert.
TEST_F(ShotNumbersShell, WhatTheLibraryRefusesIsSaidAndWhatWasTypedStays)
{
    ASSERT_NO_FATAL_FAILURE(open());
    const auto bay = addBay();
    const auto a = addSwing(bay.id, 0, shot({reading("ball", 150)}));
    library().model().reload();
    auto* panel = review(a);
    ASSERT_NE(panel, nullptr);
    QPointer<ReviewUI::ShotValueField> ball = panel->valueField("ball");
    ASSERT_NE(ball, nullptr);

    const auto sql = [&](const std::string& statement) {
        environment()->database().writer().write(
            [&](Persistence::Connection& connection) { connection.execute(statement); });
    };
    for (const std::string table : {"swing", "session"})
        sql("CREATE TRIGGER refuse_" + table + " BEFORE UPDATE ON " + table +
            " BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");

    retype(ball, "160");
    ASSERT_FALSE(ball.isNull());
    EXPECT_EQ(ball->text(), "160");
    auto* refusal = ball->parentWidget()->findChild<QLabel*>("readingRefusal");
    ASSERT_NE(refusal, nullptr);
    EXPECT_TRUE(refusal->isVisibleTo(panel));
    EXPECT_EQ(refusal->text(), "Could not save that value: The library refused the change.");
    EXPECT_EQ(valueOf(stored(a), "ball"), 150);

    // Once the library takes it, Return in the field saves what is still typed there.
    sql("DROP TRIGGER refuse_swing");
    ball->setFocus();
    QTest::keyClick(ball, Qt::Key_Return);
    EXPECT_EQ(valueOf(stored(a), "ball"), 160);
    EXPECT_FALSE(ball->refusal());

    // Removing the layout while the session refuses every change: the alert says why, and the
    // layout being edited stays with its fields.
    QTest::mouseClick(panel->findChild<QPushButton*>("editLayout"), Qt::LeftButton);
    auto* remove = panel->findChild<QPushButton*>("removeLayout");
    ASSERT_NE(remove, nullptr);
    ASSERT_TRUE(remove->isVisibleTo(panel));
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(
        AppTestSupport::waitUntil([&] { return visibleAlert(*window, "errorAlert") != nullptr; }));
    auto* alert = visibleAlert(*window, "errorAlert");
    EXPECT_TRUE(alert->informativeText().startsWith("Could not remove that layout: "))
        << alert->informativeText().toStdString();
    EXPECT_TRUE(environment()->sessions().fetch(bay.id)->simProfile);
    EXPECT_TRUE(textOf(*panel, "shotMarkingHeader").startsWith("Found 2."))
        << textOf(*panel, "shotMarkingHeader").toStdString();
    alert->findChild<QAbstractButton*>()->click();
    ASSERT_TRUE(
        AppTestSupport::waitUntil([&] { return visibleAlert(*window, "errorAlert") == nullptr; }));

    // A pose detected on the review screen that the library does not store is not shown as the
    // swing's pose; the alert says why.
    sql("DROP TRIGGER refuse_session");
    const auto tiny = MediaFixtures::sharedFixture(
        "shot numbers pose swing 96x64 5", "mov",
        [](const fs::path& out) { MediaFixtures::makeMovie(out, 1, "96x64", "5"); });
    const auto p = addSwing(bay.id, 1, std::nullopt, tiny, 5, false);
    sql("CREATE TRIGGER refuse_pose BEFORE INSERT ON pose_track"
        " BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
    library().model().reload();
    ASSERT_NE(review(p), nullptr);
    auto* screen = qobject_cast<ReviewUI::PlayerView*>(library().detail());
    auto* detect = screen->findChild<QPushButton*>("detectPose");
    ASSERT_NE(detect, nullptr);
    screen->inspector()->reveal(detect);
    QTest::mouseClick(detect, Qt::LeftButton);
    ASSERT_TRUE(AppTestSupport::waitUntil(
        [&] { return visibleAlert(*window, "errorAlert") != nullptr; }, 120000));
    alert = visibleAlert(*window, "errorAlert");
    EXPECT_TRUE(alert->informativeText().startsWith("Could not save the pose: "))
        << alert->informativeText().toStdString();
    EXPECT_FALSE(library().pose().track());
}
