#include "App/SwingReviewModel.h"

#include "ReviewFixtures.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace App;
using namespace ReviewFixtures;

namespace {

std::vector<std::string> labels(const SwingReviewModel& model)
{
    std::vector<std::string> out;
    for (const auto& marker : model.markers())
        out.push_back(marker.label);
    return out;
}

/// Swing "A" under review with one marker, "Marker 1" at frame 5.
struct OneMarker : ::testing::Test {
    Library library;
    SwingReviewModel model{library.environment};
    void SetUp() override
    {
        library.addSwing("A");
        model.load("A");
        model.addMarker("A", 5);
    }
};

} // namespace

TEST(SwingReviewModel, LoadsTheMarkersOfTheSwingUnderReviewEachTime)
{
    Library library;
    library.addSwing("A");
    library.addSwing("B");
    library.markers.save(makeMarker("M2", "A", 40, "Top"));
    library.markers.save(makeMarker("M1", "A", 12, "Impact"));

    SwingReviewModel model(library.environment);
    QSignalSpy markersChanged(&model, &SwingReviewModel::markersChanged);
    model.refresh(); // nothing loaded yet
    EXPECT_EQ(markersChanged.count(), 0);

    model.load("A");
    EXPECT_EQ(labels(model), (std::vector<std::string>{"Impact", "Top"}));
    EXPECT_EQ(model.loadedSwingID(), "A");

    // The same swing again reads the list again: it may have changed meanwhile.
    library.markers.save(makeMarker("M3", "A", 50, "Finish"));
    model.load("A");
    EXPECT_EQ(model.markers().size(), 3u);
    model.load("B");
    EXPECT_TRUE(model.markers().empty());
    model.load("A");
    EXPECT_EQ(model.markers().size(), 3u);
}

TEST(SwingReviewModel, NewMarkersCountTheListedOnes)
{
    Library library;
    library.addSwing("A");
    SwingReviewModel model(library.environment);
    model.load("A");
    model.addMarker("A", 5);
    EXPECT_EQ(labels(model), (std::vector<std::string>{"Marker 1"}));

    Library other;
    other.addSwing("A");
    other.markers.save(makeMarker("I", "A", 30, "Impact"));
    SwingReviewModel withImpact(other.environment);
    withImpact.load("A");
    withImpact.addMarker("A", 10);
    EXPECT_EQ(labels(withImpact), (std::vector<std::string>{"Marker 2", "Impact"}));

    // Deleting the second of three lets the next one repeat the third one's number.
    model.addMarker("A", 6);
    model.addMarker("A", 7);
    model.deleteMarker(model.markers()[1].id);
    model.addMarker("A", 8);
    EXPECT_EQ(labels(model), (std::vector<std::string>{"Marker 1", "Marker 3", "Marker 3"}));
    EXPECT_EQ(model.errorMessage(), std::nullopt);
}

TEST_F(OneMarker, RenamingSavesTheLabelAsTypedAndOnlyAChange)
{
    const auto before = model.markers().front();

    // The label it has already: nothing changes, so nothing is stored again.
    model.renameMarker(before.id, before.label);
    EXPECT_EQ(model.markers().front(), before);
    EXPECT_EQ(model.errorMessage(), std::nullopt);

    model.renameMarker(before.id, "  top of swing ");
    const auto renamed = model.markers().front();
    EXPECT_EQ(renamed.label, "  top of swing ");
    EXPECT_GT(renamed.revision->counter, before.revision->counter);
    EXPECT_EQ(renamed.createdAt, before.createdAt);

    QSignalSpy changed(&model, &SwingReviewModel::markersChanged);
    model.renameMarker("NOT-LISTED", "x");
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(model.errorMessage(), std::nullopt);
}

// A refused edit is said, stays listed as the golfer left it, marked as not saved, and is
// stored by the next try once the library takes it.
TEST_F(OneMarker, RefusedEditsAreSaidKeptAndTriedAgain)
{
    const auto first = model.markers().front();
    QSignalSpy marked(&model, &SwingReviewModel::isNotSavedChanged);

    library.refuse("marker", "INSERT");
    library.refuse("marker", "UPDATE");
    model.addMarker("A", 9);
    ASSERT_TRUE(model.errorMessage());
    EXPECT_TRUE(model.errorMessage()->starts_with("Could not add a marker at frame 9: "));
    EXPECT_NE(model.errorMessage()->find("refused"), std::string::npos);
    EXPECT_EQ(labels(model), (std::vector<std::string>{"Marker 1", "Marker 2"}));
    EXPECT_TRUE(model.isNotSaved());
    EXPECT_EQ(marked.count(), 1);

    // Each later edit is tried on its own, the refused ones before it too.
    model.clearErrorMessage();
    model.renameMarker(first.id, "Top");
    EXPECT_TRUE(model.errorMessage()->starts_with("Could not rename that marker: "));
    EXPECT_EQ(labels(model), (std::vector<std::string>{"Top", "Marker 2"}));
    const auto added = model.markers()[1].id;
    model.renameMarker(added, "Impact");
    model.deleteMarker(first.id);
    EXPECT_EQ(labels(model), (std::vector<std::string>{"Impact"}));
    EXPECT_EQ(library.markers.fetchAll("A").size(), 1u);

    // Loading a swing tries again; once the library takes writes, everything is stored.
    library.execute("DROP TRIGGER refuse_INSERT_marker");
    library.execute("DROP TRIGGER refuse_UPDATE_marker");
    model.load("A");
    EXPECT_FALSE(model.isNotSaved());
    // Told at each change of what waits and why: the add, the rename, the delete, and none.
    EXPECT_EQ(marked.count(), 4);
    const auto stored = library.markers.fetchAll("A");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, added);
    EXPECT_EQ(stored[0].label, "Impact");
    EXPECT_EQ(stored[0].frame, 9);
    EXPECT_EQ(model.markers(), stored);

    // A marker added and deleted while refused never reaches the library.
    library.refuse("marker", "INSERT");
    model.addMarker("A", 3);
    model.deleteMarker(model.markers().front().id);
    EXPECT_FALSE(model.isNotSaved());
    EXPECT_EQ(model.markers(), stored);

    library.execute("ALTER TABLE marker RENAME TO marker_gone");
    model.refresh();
    EXPECT_TRUE(model.errorMessage()->starts_with("Could not read markers for this swing: "));
    EXPECT_TRUE(model.markers().empty());
}

// A phone sync (or "Find impacts") moves or deletes the marker while the swing is on screen; a
// rename from the list read before changes the label of the marker as stored now, and only that.
TEST_F(OneMarker, ARenameChangesOnlyTheLabelOfTheMarkerAsStoredNow)
{
    const auto listed = model.markers().front();
    auto moved = listed;
    moved.frame = 42;
    library.markers.save(moved);

    model.renameMarker(listed.id, "Top");
    ASSERT_EQ(library.markers.fetchAll("A").size(), 1u);
    EXPECT_EQ(library.markers.fetchAll("A").front().frame, 42);
    EXPECT_EQ(library.markers.fetchAll("A").front().label, "Top");
    EXPECT_EQ(model.markers(), library.markers.fetchAll("A"));

    library.markers.softDelete(listed.id);
    model.renameMarker(listed.id, "Finish"); // listed, but deleted meanwhile
    EXPECT_TRUE(library.markers.fetchAll("A").empty());
    EXPECT_TRUE(model.markers().empty());
    EXPECT_EQ(model.errorMessage(), std::nullopt);
}
