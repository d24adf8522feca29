#include "LibraryTestSupport.h"

#include <QSignalSpy>

using namespace App;
using namespace LibraryTest;
using SwingModel::Club;
using SwingModel::LibrarySelection;
using SwingModel::ViewAngle;

using LibraryModel = LibraryFixture;

TEST_F(LibraryModel, ReloadKeepsSessionsWithLivingSwingsInFetchOrder)
{
    model->reload();
    EXPECT_TRUE(model->sessions().empty());
    EXPECT_TRUE(model->swingsBySession().empty());
    EXPECT_FALSE(model->errorMessage());

    const auto range = addSession("Range");
    const auto emptied = addSession("Emptied");
    const auto swings = {addSwing(range.id, 0, 0), addSwing(range.id, 1, 100)};
    const auto gone = addSwing(emptied.id, 0, 0);
    environment->swings().softDelete(gone.id);

    QSignalSpy sessionsChanged(model.get(), &LibraryViewModel::sessionsChanged);
    model->reload();
    ASSERT_EQ(model->sessions().size(), 1u);
    EXPECT_EQ(model->sessions().front().id, range.id);
    EXPECT_EQ(model->swingsBySession().at(range.id).size(), swings.size());
    EXPECT_TRUE(model->swingsBySession().at(emptied.id).empty());
    EXPECT_TRUE(model->session(range.id));
    EXPECT_FALSE(model->session(emptied.id));
    model->setSelection(LibrarySelection::forSession(emptied.id));
    EXPECT_FALSE(model->selectedSession());
    EXPECT_EQ(sessionsChanged.count(), 1);
    model->reload(); // nothing changed: nobody is told
    EXPECT_EQ(sessionsChanged.count(), 1);
}

TEST_F(LibraryModel, AFailedReadKeepsWhatWasLoadedAndSaysWhy)
{
    const auto range = addSession("Range");
    addSwing(range.id, 0, 0);
    model->reload();
    sql(R"(ALTER TABLE "session" RENAME TO "session_elsewhere")");
    model->reload();
    ASSERT_TRUE(model->errorMessage());
    EXPECT_TRUE(model->errorMessage()->starts_with("Could not read the library: "))
        << *model->errorMessage();
    EXPECT_NE(model->errorMessage()->find("session"), std::string::npos);
    EXPECT_EQ(model->sessions().size(), 1u);
}

TEST_F(LibraryModel, SelectionNotifiesOnlyWhenItChanges)
{
    struct Case {
        std::optional<LibrarySelection> from;
        std::optional<LibrarySelection> to;
        int notifications;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, 0},
        {LibrarySelection::forSession("A"), LibrarySelection::forSession("A"), 0},
        {LibrarySelection::forSwing("A"), LibrarySelection::forSwing("A"), 0},
        {LibrarySelection::forProgress(), LibrarySelection::forProgress(), 0},
        {LibrarySelection::forSwing("A"), LibrarySelection::forSwing("B"), 1},
        {LibrarySelection::forSession("A"), LibrarySelection::forSwing("A"), 1},
        {LibrarySelection::forProgress(), std::nullopt, 1},
    };
    for (const auto& c : cases) {
        model->setSelection(c.from);
        QSignalSpy spy(model.get(), &LibraryViewModel::selectionChanged);
        model->setSelection(c.to);
        EXPECT_EQ(spy.count(), c.notifications);
    }
}

TEST_F(LibraryModel, TaggingSetsClearsOrKeepsTheClubAndSavesEveryTime)
{
    const auto range = addSession("Range");
    const auto swing = addSwing(range.id, 0, 0);
    model->reload();

    model->tag(swing, std::optional<Club>(Club::driver), std::nullopt);
    auto stored = *environment->swings().fetch(swing.id);
    EXPECT_EQ(stored.club, Club::driver);
    EXPECT_EQ(model->swingsBySession().at(range.id).front().club, Club::driver);

    model->tag(stored, std::nullopt, ViewAngle::faceOn);
    auto viewed = *environment->swings().fetch(swing.id);
    EXPECT_EQ(viewed.club, Club::driver);
    EXPECT_EQ(viewed.view, ViewAngle::faceOn);

    model->tag(viewed, std::optional<Club>(), std::nullopt);
    auto cleared = *environment->swings().fetch(swing.id);
    EXPECT_FALSE(cleared.club);

    model->tag(cleared, std::nullopt, std::nullopt); // still saved: a new revision
    EXPECT_GT(environment->swings().fetch(swing.id)->revision->counter, cleared.revision->counter);
    EXPECT_FALSE(model->errorMessage());

    refuse("swing", "UPDATE");
    model->tag(cleared, std::optional<Club>(Club::putter), std::nullopt);
    ASSERT_TRUE(model->errorMessage());
    EXPECT_TRUE(model->errorMessage()->starts_with("Could not save that: "));
    EXPECT_NE(model->errorMessage()->find("refused by the test"), std::string::npos);
}

TEST_F(LibraryModel, BulkTaggingTouchesOnlyUntaggedSwingsAndCountsOnlyWhatWasSaved)
{
    const auto range = addSession("Range");
    const auto first = addSwing(range.id, 0, 0);
    const auto sameStart = addSwing(range.id, 1, 0);
    const auto tagged = addSwing(range.id, 2, 200);
    const auto later = addSwing(range.id, 3, 300);
    const auto last = addSwing(range.id, 4, 400);
    model->tag(tagged, std::optional<Club>(Club::sevenIron), ViewAngle::downTheLine);
    model->reload();

    EXPECT_EQ(model->untaggedAfter(first), 2); // not the same start, not the tagged one
    EXPECT_EQ(model->untaggedAfter(last), 0);
    const auto revision = environment->swings().fetch(last.id)->revision;
    EXPECT_EQ(model->applyClubToRest(last, Club::driver), 0);
    EXPECT_EQ(environment->swings().fetch(last.id)->revision, revision);

    // A swing whose save the database refuses is not counted.
    refuse("swing", "UPDATE", "NEW.\"id\" = '" + later.id + "'");
    EXPECT_EQ(model->applyClubToRest(first, Club::pitchingWedge), 1);
    EXPECT_EQ(environment->swings().fetch(last.id)->club, Club::pitchingWedge);
    EXPECT_FALSE(environment->swings().fetch(later.id)->club);
    EXPECT_EQ(environment->swings().fetch(tagged.id)->club, Club::sevenIron);
    EXPECT_FALSE(model->errorMessage()); // bulk tagging is quiet about it

    EXPECT_EQ(model->applyClub(Club::driver, range.id), 2); // first and sameStart; later refused
    EXPECT_EQ(environment->swings().fetch(sameStart.id)->club, Club::driver);
    EXPECT_EQ(model->applyClub(Club::driver, "not loaded"), 0);

    EXPECT_EQ(model->applyView(ViewAngle::faceOn, range.id), 3);
    EXPECT_EQ(environment->swings().fetch(tagged.id)->view, ViewAngle::downTheLine);
    EXPECT_EQ(environment->swings().fetch(first.id)->view, ViewAngle::faceOn);
}
