/*
 * Exercises the library view model against a real database and media folder. The tests put rows in
 * through the environment's stores, behind the model's back, so the model's lists show them only
 * after a reload. They then act through the model and compare three things: its lists, its error
 * message and the row fetched back from the store. The later tests run each way of tagging from a
 * table against rows that were changed or deleted after the model loaded them, which pins down
 * that a tag is applied to the row as stored now and not to the loaded copy.
 */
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

    // Two sessions separate the cases: one keeps its swings, the other has a single swing that is
    // soft-deleted before the model reloads.
    const auto range = addSession("Range");
    const auto emptied = addSession("Emptied");
    const auto swings = {addSwing(range.id, 0, 0), addSwing(range.id, 1, 100)};
    const auto gone = addSwing(emptied.id, 0, 0);
    environment->swings().softDelete(gone.id);

    // Attached after the first reload, so the count starts at zero and covers only the two reloads
    // below.
    QSignalSpy sessionsChanged(model.get(), &LibraryViewModel::sessionsChanged);
    model->reload();
    ASSERT_EQ(model->sessions().size(), 1u);
    EXPECT_EQ(model->sessions().front().id, range.id);
    EXPECT_EQ(model->swingsBySession().at(range.id).size(), swings.size());
    // The emptied session is missing from the session list but still has a key here with no
    // swings; at() would throw if the key were absent.
    EXPECT_TRUE(model->swingsBySession().at(emptied.id).empty());
    EXPECT_TRUE(model->session(range.id));
    EXPECT_FALSE(model->session(emptied.id));
    // A selection may name a session that is not listed. It then resolves to no session instead of
    // to a stale one.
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
    // With its table renamed, the session query fails although the library file itself stays
    // intact. Nothing renames it back, because each test gets its own temporary library.
    sql(R"(ALTER TABLE "session" RENAME TO "session_elsewhere")");
    model->reload();
    ASSERT_TRUE(model->errorMessage());
    EXPECT_EQ(model->errorMessage(),
              "Could not read the library: The library's database could not do what was asked.");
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
    // One model serves all the cases, so each sets its own starting selection first. The spy is
    // created after that, which keeps the starting change out of the count: going from swing A to
    // swing B counts 1, not 2.
    for (const auto& c : cases) {
        model->setSelection(c.from);
        QSignalSpy spy(model.get(), &LibraryViewModel::selectionChanged);
        model->setSelection(c.to);
        EXPECT_EQ(spy.count(), c.notifications);
    }
}

TEST_F(LibraryModel, TaggingSetsClearsOrKeepsTheClubAndStoresOnlyAChange)
{
    const auto range = addSession("Range");
    const auto swing = addSwing(range.id, 0, 0);
    model->reload();

    // The club argument has three meanings: a club sets it, an empty optional<Club> clears it, and
    // a bare nullopt leaves it alone. For the view, nullopt likewise means keep.
    model->tag(swing, std::optional<Club>(Club::driver), std::nullopt);
    auto stored = *environment->swings().fetch(swing.id);
    EXPECT_EQ(stored.club, Club::driver);
    EXPECT_EQ(model->swingsBySession().at(range.id).front().club, Club::driver);

    // Only the view is given, so the driver stored by the previous call has to survive.
    model->tag(stored, std::nullopt, ViewAngle::faceOn);
    auto viewed = *environment->swings().fetch(swing.id);
    EXPECT_EQ(viewed.club, Club::driver);
    EXPECT_EQ(viewed.view, ViewAngle::faceOn);

    model->tag(viewed, std::optional<Club>(), std::nullopt);
    auto cleared = *environment->swings().fetch(swing.id);
    EXPECT_FALSE(cleared.club);

    // A tag that changes nothing stores nothing: no new revision or update time to sync.
    model->tag(cleared, std::nullopt, std::nullopt);
    model->tag(cleared, std::optional<Club>(), ViewAngle::faceOn);
    EXPECT_EQ(*environment->swings().fetch(swing.id), cleared);
    EXPECT_FALSE(model->errorMessage());

    // With no condition the trigger refuses every update of a swing, so it comes last: any later
    // tag in this test would fail too.
    refuse("swing", "UPDATE");
    model->tag(cleared, std::optional<Club>(Club::putter), std::nullopt);
    ASSERT_TRUE(model->errorMessage());
    EXPECT_EQ(model->errorMessage(), "Could not save that: The library refused the change.");
}

TEST_F(LibraryModel, BulkTaggingTouchesOnlyUntaggedSwingsAndCountsOnlyWhatWasSaved)
{
    // The starts are 0, 0, 200, 300 and 400. The swing at 200 gets both a club and a view, so the
    // bulk club and the bulk view calls must both pass over it.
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
    // The reference has no club itself, so an unchanged revision shows that a call with nothing
    // after it does not write the reference either.
    const auto revision = environment->swings().fetch(last.id)->revision;
    EXPECT_EQ(model->applyClubToRest(last, Club::driver), 0);
    EXPECT_EQ(environment->swings().fetch(last.id)->revision, revision);

    // A swing whose save the database refuses is skipped, not counted, and said to be unsaved.
    refuse("swing", "UPDATE", "NEW.\"id\" = '" + later.id + "'");
    // Two untagged swings start after the reference, at 300 and 400. The first of them is refused,
    // which leaves a count of 1.
    EXPECT_EQ(model->applyClubToRest(first, Club::pitchingWedge), 1);
    EXPECT_EQ(environment->swings().fetch(last.id)->club, Club::pitchingWedge);
    EXPECT_FALSE(environment->swings().fetch(later.id)->club);
    EXPECT_EQ(environment->swings().fetch(tagged.id)->club, Club::sevenIron);
    // Clears the message after reading it, so that the next check cannot pass on one left over
    // from an earlier call.
    const auto saidUnsaved = [&](const std::string& count) {
        const auto said = model->errorMessage().value_or("");
        model->setErrorMessage(std::nullopt);
        return said == "Could not tag " + count + ": The library refused the change.";
    };
    EXPECT_TRUE(saidUnsaved("1 swing"));

    EXPECT_EQ(model->applyClub(Club::driver, range.id), 2); // first and sameStart; later refused
    EXPECT_EQ(environment->swings().fetch(sameStart.id)->club, Club::driver);
    EXPECT_TRUE(saidUnsaved("1 swing"));
    // An unknown session is no failure: it gives 0 and no message, which can be checked because
    // the helper above cleared the last one.
    EXPECT_EQ(model->applyClub(Club::driver, "not loaded"), 0);
    EXPECT_FALSE(model->errorMessage());

    // This trigger joins the earlier one, which is still in place. Four swings have no view yet;
    // two are now refused, so 2 are saved and the message speaks of 2 swings.
    refuse("swing", "UPDATE", "NEW.\"id\" = '" + sameStart.id + "'");
    EXPECT_EQ(model->applyView(ViewAngle::faceOn, range.id), 2);
    EXPECT_TRUE(saidUnsaved("2 swings"));
    EXPECT_EQ(environment->swings().fetch(tagged.id)->view, ViewAngle::downTheLine);
    EXPECT_EQ(environment->swings().fetch(first.id)->view, ViewAngle::faceOn);
}

namespace {

/// What another writer stores in a swing between the model's reload and a tag: a drawing, an
/// impact the backfill found, shot data a reading stored.
struct Writer {
    const char* name;
    // Run twice per case: on the stored row through the store's update, and on the test's expected
    // copy. It must therefore give the same result both times.
    std::function<void(SwingModel::SwingRecord&)> write;
};

const std::vector<Writer>& writers()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<Writer> all = {
        {"drawing",
         [](SwingModel::SwingRecord& s) {
             s.annotations.annotations.push_back({"L",
                                                  SwingModel::Annotation::Kind::line,
                                                  {{0.1, 0.5}, {0.9, 0.5}},
                                                  SwingModel::Annotation::Style::defaultStyle(),
                                                  SwingModel::Annotation::Binding::all(),
                                                  std::nullopt,
                                                  std::nullopt,
                                                  std::nullopt,
                                                  1.0});
         }},
        {"impact",
         [](SwingModel::SwingRecord& s) {
             s.impactDetectedFrame = 42;
             s.impactSoundsLikeContact = true;
         }},
        {"shot data",
         [](SwingModel::SwingRecord& s) {
             s.shotData = SwingModel::ShotData::unattributed(
                 SwingModel::ShotData::Attribution::Reason::notAContact);
         }},
    };
    return all;
}

/// A tag given from the model, with the swing as the model loaded it, and what it sets. Bulk
/// tags return how many of the reference's later swings they saved.
struct Tagging {
    const char* name;
    // A single tag reports no count and returns nullopt, so the caller skips the count check. The
    // bulk calls work from the reference or its session and ignore the loaded swing.
    std::function<std::optional<std::int64_t>(LibraryViewModel&,
                                              const SwingModel::SwingRecord& reference,
                                              const SwingModel::SwingRecord& loaded)>
        run;
    // Makes the same change on a plain record, to build the row that the tag should leave behind.
    std::function<void(SwingModel::SwingRecord&)> expected;
};

const std::vector<Tagging>& taggings()
{
    const auto driver = [](SwingModel::SwingRecord& s) { s.club = Club::driver; };
    const auto faceOn = [](SwingModel::SwingRecord& s) { s.view = ViewAngle::faceOn; };
    static const std::vector<Tagging> all = {
        {"club picked",
         [](auto& model, const auto&, const auto& loaded) {
             model.tag(loaded, std::optional<Club>(Club::driver), std::nullopt);
             return std::optional<std::int64_t>();
         },
         driver},
        {"camera picked",
         [](auto& model, const auto&, const auto& loaded) {
             model.tag(loaded, std::nullopt, ViewAngle::faceOn);
             return std::optional<std::int64_t>();
         },
         faceOn},
        {"tag next",
         [](auto& model, const auto& reference, const auto&) {
             return std::optional(model.applyClubToRest(reference, Club::driver));
         },
         driver},
        {"session's club",
         [](auto& model, const auto& reference, const auto&) {
             // The reference is tagged too.
             return std::optional(model.applyClub(Club::driver, reference.sessionID) - 1);
         },
         driver},
        {"session's camera",
         [](auto& model, const auto& reference, const auto&) {
             // Takes the reference off the count again: with both swings living, 2 - 1 = 1; with
             // the other one deleted, 1 - 1 = 0.
             return std::optional(model.applyView(ViewAngle::faceOn, reference.sessionID) - 1);
         },
         faceOn},
    };
    return all;
}

} // namespace

// Tags are given from the lists of the last reload; whatever was stored since stays.
TEST_F(LibraryModel, TaggingChangesOnlyTheTagOfTheSwingAsStoredNow)
{
    for (const auto& tagging : taggings()) {
        for (const auto& writer : writers()) {
            SCOPED_TRACE(std::string(tagging.name) + " after " + writer.name);
            // The library is shared by all the rounds, so each adds a session of its own and the
            // session-wide tags meet just these two swings.
            const auto range = addSession("Range");
            const auto reference = addSwing(range.id, 0, 0);
            const auto swing = addSwing(range.id, 1, 100);
            model->reload();
            // A copy, taken before the other writer's change. It is the outdated record that a
            // caller would still hold when giving the tag.
            const auto loaded = model->swingsBySession().at(range.id).at(1);
            ASSERT_EQ(loaded.id, swing.id);
            environment->swings().update(swing.id, writer.write);

            if (const auto saved = tagging.run(*model, reference, loaded)) {
                EXPECT_EQ(*saved, 1);
            }
            // Starts from the swing as first stored and adds both changes. A tag that saved the
            // outdated copy whole would lose the writer's part and fail the comparison.
            auto expected = swing;
            writer.write(expected);
            tagging.expected(expected);
            auto stored = *environment->swings().fetch(swing.id);
            // The revision and update time move with the saves, so they are taken from the stored
            // row; every other compared field must match.
            expected.revision = stored.revision;
            expected.updatedAt = stored.updatedAt;
            EXPECT_EQ(stored, expected);
            // The lists were read again and show it too.
            EXPECT_EQ(model->swingsBySession().at(range.id).at(1), stored);
            EXPECT_FALSE(model->errorMessage());
        }
    }
}

TEST_F(LibraryModel, ASwingDeletedAfterTheLastReloadStaysDeletedWhenTagged)
{
    for (const auto& tagging : taggings()) {
        SCOPED_TRACE(tagging.name);
        const auto range = addSession("Range");
        const auto reference = addSwing(range.id, 0, 0);
        const auto swing = addSwing(range.id, 1, 100);
        model->reload();
        const auto loaded = model->swingsBySession().at(range.id).at(1);
        // Deleted through the store and not the model, so the model's lists still hold the swing
        // when the tag is given.
        environment->swings().softDelete(swing.id);

        if (const auto saved = tagging.run(*model, reference, loaded)) {
            EXPECT_EQ(*saved, 0); // not a save that succeeded
        }
        EXPECT_EQ(environment->swings().fetch(swing.id), std::nullopt);
        // The list held two swings before the tag. One left means the tagging also refreshed the
        // lists, even where it saved nothing.
        EXPECT_EQ(model->swingsBySession().at(range.id).size(), 1u);
        // A swing that has gone in the meantime is passed over quietly, unlike a save that the
        // database refuses, which leaves a message.
        EXPECT_FALSE(model->errorMessage());
    }
}
