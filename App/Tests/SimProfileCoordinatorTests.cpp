/*
 * Drives a SimProfileCoordinator against a temporary library and a screen movie, from drawing or
 * detecting boxes to storing the resulting layout in a session. autoDetect() and mark() hand their
 * reading to tasks, so each test calls waitForTasks() before it looks at the draft, the samples or
 * the error message. Those three are the shared state: a box that reads well adds a field and its
 * sample, and a failure leaves the draft alone and sets the message. finish() and clearProfile()
 * then write to the session row, and empty the draft only when that write succeeds.
 */
#include "App/SimProfileCoordinator.h"

#include "LaunchMonitorScreen.h"
#include "ReviewFixtures.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace App;
using namespace ReviewFixtures;

namespace {

const auto thirtyAFrame = *SwingModel::FrameDuration::make(1, 30);
// The same 960 by 540 that captionOf() divides by, and what a finished profile records as its
// authored size.
const auto screenSize = *SwingModel::DisplaySize::make(960, 540);

const std::string noNumbers =
    "No numbers found on this frame. Scrub to one where the simulator is showing a shot, then "
    "try again \u2014 or draw the boxes by hand.";

struct SimProfileTest : ::testing::Test {
    Library library;
    // Declared after library because it is built from library.environment. Members are destroyed
    // in reverse order, so the coordinator goes before the library it works on.
    SimProfileCoordinator profiles{library.environment};
    std::filesystem::path screen = ZuruvEriTest::screenMovie();

    SwingModel::NormalizedRect captionOf(const ZuruvEriTest::ScreenField& f)
    {
        // Rectangles are fractions of the screen, so pixels are divided by 960 across and 540
        // down. The box starts 10 pixels left of the field's origin and 40 above it, and its 160
        // by 34 pixels become about 0.167 by 0.063.
        return {(f.x - 10.0) / 960, (f.y - 40.0) / 540, 160.0 / 960, 34.0 / 540};
    }
    /// Starts editing and draws one box around the carry: the draft holds one field.
    std::vector<SwingModel::SimField> markOneField()
    {
        profiles.beginMarking(std::nullopt, std::nullopt);
        profiles.mark(ZuruvEriTest::valueRect(ZuruvEriTest::screenFields()[1]), screen, 5,
                      thirtyAFrame);
        profiles.waitForTasks();
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so
        // compiles only in a void function.
        EXPECT_EQ(profiles.draft().size(), 1u);
        return profiles.draft();
    }
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (const auto& f : profiles.draft())
            out.push_back(f.name);
        return out;
    }
};

} // namespace

TEST_F(SimProfileTest, FindsTheScreensNumbersAroundTheImpact)
{
    profiles.autoDetect(screen, 10, 90, thirtyAFrame, screenSize, "S1");
    // Checked before waitForTasks(): the flag is up as soon as the call returns, and the search
    // has opened editing by itself, without beginMarking().
    EXPECT_TRUE(profiles.isDetecting());
    EXPECT_TRUE(profiles.isMarking());
    profiles.autoDetect(screen, 10, 90, thirtyAFrame, screenSize, "S1"); // already searching
    profiles.waitForTasks();
    EXPECT_FALSE(profiles.isDetecting());
    EXPECT_EQ(profiles.errorMessage(), std::nullopt);

    // Six fields after two calls: the second call, made while the first search was running, added
    // no duplicates.
    ASSERT_EQ(profiles.draft().size(), 6u);
    std::set<std::string> samples;
    for (const auto& field : profiles.draft()) {
        // Fatal, because at() on the next line throws for a missing key.
        ASSERT_TRUE(profiles.samples().contains(field.id));
        samples.insert(profiles.samples().at(field.id));
    }
    // Compared as a set, so the order in which fields are found does not matter. Together with the
    // count of six it also shows that no number was picked up twice.
    EXPECT_EQ(samples, (std::set<std::string>{"152.3", "245.8", "12.4", "2650", "104.1", "12R"}));
}

TEST_F(SimProfileTest, NothingFoundKeepsTheDraftAndSaysWhatToDo)
{
    MediaFixtures::TempFolder folder;
    auto black = MediaFixtures::makeCountingMovie(folder / "black.mov", 10, "30", false, "96x54");
    // One field is drawn by hand first, so that the failing search has a draft it could lose.
    profiles.beginMarking(std::nullopt, std::nullopt);
    profiles.mark(ZuruvEriTest::valueRect(ZuruvEriTest::screenFields()[1]), screen, 5,
                  thirtyAFrame);
    profiles.waitForTasks();
    ASSERT_EQ(profiles.draft().size(), 1u);

    profiles.autoDetect(black, 40, 10, thirtyAFrame, screenSize, "S1");
    profiles.waitForTasks();
    EXPECT_EQ(profiles.errorMessage(), noNumbers);
    EXPECT_EQ(profiles.draft().size(), 1u);
    // A failed search ends the detecting but not the editing, so boxes can still be drawn by hand.
    EXPECT_TRUE(profiles.isMarking());
    EXPECT_FALSE(profiles.isDetecting());
}

TEST_F(SimProfileTest, ADrawnBoxBecomesAFieldWhenItHoldsANumber)
{
    const auto& fields = ZuruvEriTest::screenFields();
    profiles.beginMarking(std::nullopt, std::nullopt);
    profiles.mark(ZuruvEriTest::valueRect(fields[5]), screen, 5, thirtyAFrame); // "12R"
    profiles.waitForTasks();
    ASSERT_EQ(profiles.draft().size(), 1u);
    const auto& offline = profiles.draft()[0];
    EXPECT_EQ(offline.name, "Field 1");
    EXPECT_EQ(offline.unit, std::nullopt);
    // The trailing letter of "12R" makes the field sided rather than a plain integer, and no unit
    // is made up for it.
    EXPECT_TRUE(std::holds_alternative<SwingModel::SimFieldKind::Sided>(offline.kind.value));
    EXPECT_EQ(profiles.samples().at(offline.id), "12R");
    // The field keeps the box exactly as drawn; it is not tightened around the text that was read.
    EXPECT_EQ(offline.rect, ZuruvEriTest::valueRect(fields[5]));

    profiles.mark(captionOf(fields[1]), screen, 5, thirtyAFrame); // the caption "CARRY"
    profiles.waitForTasks();
    // Text that is no number gets a message quoting what was read. Only its start, its end and the
    // word CARRY are checked, so other characters read along with the caption do not fail the
    // test.
    ASSERT_TRUE(profiles.errorMessage());
    EXPECT_TRUE(profiles.errorMessage()->starts_with("That box reads \u201C"));
    EXPECT_TRUE(profiles.errorMessage()->ends_with(
        "\u201D, which is not a number this can follow. Try drawing it around a single figure."));
    EXPECT_NE(profiles.errorMessage()->find("CARRY"), std::string::npos);

    // A box with no text at all gets a different message from one with the wrong text.
    profiles.mark({0.45, 0.45, 0.05, 0.05}, screen, 5, thirtyAFrame); // blank panel
    profiles.waitForTasks();
    EXPECT_EQ(profiles.errorMessage(),
              "No number found in that box. Pause on a frame where the panel is showing a shot, "
              "and draw around one figure.");
    // Neither failure added a field, so the draft still holds just "Field 1".
    EXPECT_EQ(profiles.draft().size(), 1u);

    // Two boxes drawn before either is read take the same number.
    profiles.mark(ZuruvEriTest::valueRect(fields[0]), screen, 5, thirtyAFrame);
    // No waitForTasks() between the two calls: the number in the name comes from the draft's size
    // when the box is drawn. Both see one field and become "Field 2"; a number taken after each
    // reading would have given "Field 3" to the last.
    profiles.mark(ZuruvEriTest::valueRect(fields[3]), screen, 5, thirtyAFrame);
    profiles.waitForTasks();
    EXPECT_EQ(names(), (std::vector<std::string>{"Field 1", "Field 2", "Field 2"}));
    EXPECT_TRUE(profiles.isMarking());
}

// The same failure twice is told twice: the golfer who tries again must hear it again.
TEST_F(SimProfileTest, EveryFailureIsToldEvenWhenItRepeatsTheLastOne)
{
    MediaFixtures::TempFolder folder;
    auto black = MediaFixtures::makeCountingMovie(folder / "black.mov", 10, "30", false, "96x54");
    // Counts signals rather than comparing text, since the message is identical both times and its
    // value alone could not show a second telling.
    QSignalSpy told(&profiles, &SimProfileCoordinator::errorMessageChanged);
    profiles.beginMarking(std::nullopt, std::nullopt);
    for (int attempt = 0; attempt < 2; ++attempt) {
        profiles.autoDetect(black, 4, 10, thirtyAFrame, screenSize, "S1");
        profiles.waitForTasks();
    }
    EXPECT_EQ(profiles.errorMessage(), noNumbers);
    // One signal for each failure. Skipping the signal for an unchanged message would give 1, and
    // a separate signal for clearing the old message would give more than 2.
    EXPECT_EQ(told.count(), 2);

    const auto caption = captionOf(ZuruvEriTest::screenFields()[1]);
    for (int attempt = 0; attempt < 2; ++attempt) {
        profiles.mark(caption, screen, 5, thirtyAFrame);
        profiles.waitForTasks();
    }
    ASSERT_TRUE(profiles.errorMessage());
    EXPECT_TRUE(profiles.errorMessage()->starts_with("That box reads \u201C"));
    // Two more from the caption, on top of the two from the search: the rule holds for drawn boxes
    // as well.
    EXPECT_EQ(told.count(), 4);
}

TEST_F(SimProfileTest, EditingFieldsByIndex)
{
    SwingModel::SimProfile stored(
        "Bay", screenSize,
        {{"a", "Field 1", std::nullopt, SwingModel::SimFieldKind::integer({1, 3}), {0, 0, .1, .1}},
         {"b", "Carry", "yds", SwingModel::SimFieldKind::integer({1, 3}), {.2, 0, .1, .1}},
         {"c",
          "Field 3",
          std::nullopt,
          SwingModel::SimFieldKind::integer({1, 3}),
          {.4, 0, .1, .1}}});
    SwingModel::ShotReading first, second;
    // Two readings for the same field: the first one, "245", becomes its sample and "999" is
    // ignored. Fields "a" and "c" have no reading and so get no sample.
    first.fieldID = second.fieldID = "b";
    first.rawString = "245";
    second.rawString = "999";
    profiles.beginMarking(stored,
                          SwingModel::ShotData{{first, second},
                                               std::nullopt,
                                               std::nullopt,
                                               SwingModel::ShotData::Attribution::manual()});
    EXPECT_TRUE(profiles.isMarking());
    EXPECT_EQ(profiles.draft(), stored.fields);
    EXPECT_EQ(profiles.samples(), (std::map<std::string, std::string>{{"b", "245"}}));

    QSignalSpy changed(&profiles, &SimProfileCoordinator::draftChanged);
    // With three fields the valid indexes are 0 to 2. Anything outside is ignored without a
    // signal, including 3, which is just one past the end.
    profiles.rename(5, "x");
    profiles.rename(-1, "x");
    profiles.setUnit(3, "mph");
    profiles.removeField(-1);
    EXPECT_EQ(changed.count(), 0);

    // Names are kept as typed, leading space included, while units are trimmed. A unit of blanks
    // alone becomes no unit rather than an empty string.
    profiles.rename(0, " Ball speed");
    profiles.setUnit(0, " mph\t");
    profiles.setUnit(1, "  ");
    EXPECT_EQ(profiles.draft()[0].name, " Ball speed");
    EXPECT_EQ(profiles.draft()[0].unit, "mph");
    EXPECT_EQ(profiles.draft()[1].unit, std::nullopt);
    // Removing a field takes its sample along, here the only one. The fields after it move down
    // one index but keep their names, so "Field 3" is not renumbered.
    profiles.removeField(1);
    EXPECT_EQ(names(), (std::vector<std::string>{" Ball speed", "Field 3"}));
    EXPECT_TRUE(profiles.samples().empty());
}

TEST_F(SimProfileTest, FinishingStoresOnlyTheProfileInTheSession)
{
    library.sessions.save(makeSession("S1"));
    auto session = *library.sessions.fetch("S1");
    // The copy in session was fetched before this and lacks the note. Writing that whole copy back
    // would erase "windy", so finish() and clearProfile() must change just the profile in the row
    // as it is stored now.
    library.sessions.update("S1", [](auto& s) { s.notes = "windy"; }); // saved meanwhile

    int saved = 0;
    profiles.beginMarking(std::nullopt, std::nullopt);
    profiles.finish(session, screenSize, [&] { ++saved; }); // an empty draft stores nothing
    EXPECT_EQ(saved, 0);
    // Finishing with nothing drawn still ends the editing, but does not call the callback.
    EXPECT_FALSE(profiles.isMarking());
    EXPECT_FALSE(library.sessions.fetch("S1")->simProfile);

    profiles.beginMarking(std::nullopt, std::nullopt);
    profiles.mark(ZuruvEriTest::valueRect(ZuruvEriTest::screenFields()[1]), screen, 5,
                  thirtyAFrame);
    profiles.waitForTasks();
    // Copied now, because a successful finish empties the coordinator's draft.
    const auto draft = profiles.draft();

    // A refused save is no finish: the layout stays on show, still being edited, so the next
    // box drawn adds to it instead of starting from the stored layout.
    library.refuse("session", "UPDATE");
    profiles.finish(session, screenSize, [&] { ++saved; });
    ASSERT_TRUE(profiles.errorMessage());
    EXPECT_TRUE(profiles.errorMessage()->starts_with("Could not save that layout: "));
    EXPECT_EQ(profiles.draft(), draft);
    EXPECT_TRUE(profiles.isMarking());
    EXPECT_EQ(saved, 0);

    // Removes the trigger that made the update fail, so the same draft can be finished again
    // without drawing anything anew.
    library.execute("DROP TRIGGER refuse_UPDATE_session");
    profiles.finish(session, screenSize, [&] { ++saved; });
    EXPECT_EQ(saved, 1);
    EXPECT_TRUE(profiles.draft().empty());
    EXPECT_TRUE(profiles.samples().empty());
    auto stored = library.sessions.fetch("S1");
    ASSERT_TRUE(stored->simProfile);
    // The layout is named after the session's title.
    EXPECT_EQ(stored->simProfile->name, session.title);
    EXPECT_EQ(stored->simProfile->authoredWidth, 960);
    EXPECT_EQ(stored->simProfile->authoredHeight, 540);
    EXPECT_EQ(stored->simProfile->fields, draft);
    EXPECT_EQ(stored->notes, "windy");

    int cleared = 0;
    // Still passes the old copy without the note, so this checks that clearing, too, leaves the
    // other columns as stored.
    profiles.clearProfile(session, [&] { ++cleared; });
    EXPECT_EQ(cleared, 1);
    EXPECT_FALSE(library.sessions.fetch("S1")->simProfile);
    EXPECT_EQ(library.sessions.fetch("S1")->notes, "windy");
}

TEST_F(SimProfileTest, FinishingForASessionDeletedMeanwhileKeepsTheDraftAndSaysSo)
{
    library.sessions.save(makeSession("S1"));
    const auto session = *library.sessions.fetch("S1");
    const auto draft = markOneField();
    // The session is deleted after its copy was taken, so finish() gets a session that looks valid
    // but whose row is gone from view.
    library.sessions.softDelete("S1");

    int saved = 0;
    profiles.finish(session, screenSize, [&] { ++saved; });
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(profiles.draft(), draft);
    EXPECT_FALSE(profiles.samples().empty());
    EXPECT_EQ(profiles.errorMessage(),
              "Could not save that layout: The session is no longer in the library.");
    EXPECT_TRUE(profiles.isMarking());
    // Still deleted, and nothing stored in the row.
    EXPECT_EQ(library.sessions.fetch("S1"), std::nullopt);
    // fetch() hides a soft-deleted session, so it has to be restored before its row can be checked
    // for a stray profile.
    library.sessions.restore("S1");
    EXPECT_FALSE(library.sessions.fetch("S1")->simProfile);
}

// Removing a layout that the library did not let go of is no removal: nothing is told it was
// cleared, the layout being edited stays, and the reason is given.
TEST_F(SimProfileTest, RemovingALayoutThatWasNotClearedKeepsTheDraftAndSaysWhy)
{
    library.sessions.save(makeSession("S1"));
    // A profile without fields still counts as a stored layout, which gives clearProfile()
    // something to remove.
    library.sessions.update(
        "S1", [](auto& s) { s.simProfile = SwingModel::SimProfile("Bay", screenSize, {}); });
    const auto session = *library.sessions.fetch("S1");
    const auto draft = markOneField();

    int cleared = 0;
    library.refuse("session", "UPDATE");
    // The failure text is returned and also set as errorMessage(); success returns nullopt, as the
    // last call in this test shows.
    auto failure = profiles.clearProfile(session, [&] { ++cleared; });
    EXPECT_EQ(cleared, 0);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->starts_with("Could not remove that layout: ")) << *failure;
    EXPECT_EQ(profiles.errorMessage(), failure);
    EXPECT_EQ(profiles.draft(), draft);
    EXPECT_TRUE(library.sessions.fetch("S1")->simProfile);

    library.execute("DROP TRIGGER refuse_UPDATE_session");
    // The second way to fail: the update is allowed again, but there is no live session to apply
    // it to.
    library.sessions.softDelete("S1");
    failure = profiles.clearProfile(session, [&] { ++cleared; });
    EXPECT_EQ(cleared, 0);
    EXPECT_EQ(failure, "Could not remove that layout: The session is no longer in the library.");
    EXPECT_EQ(profiles.draft(), draft);

    library.sessions.restore("S1");
    EXPECT_EQ(profiles.clearProfile(session, [&] { ++cleared; }), std::nullopt);
    EXPECT_EQ(cleared, 1);
    // A removal that succeeds also drops the draft being edited, which both failures had kept.
    EXPECT_TRUE(profiles.draft().empty());
    EXPECT_FALSE(library.sessions.fetch("S1")->simProfile);
}
