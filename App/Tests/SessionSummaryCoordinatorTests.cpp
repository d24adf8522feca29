/*
 * Checks how the summary of a session is measured, published and replaced. A load takes the
 * session and its swing records, reads poses and markers from the library in a background task,
 * and then publishes one row per swing, along with the tempo spread and the shot columns. Results
 * are therefore checked after waitForTasks. The tests also pin down when a load is skipped, what
 * stays visible during a new measurement, and that an overtaken load leaves no trace.
 */
#include "App/SessionSummaryCoordinator.h"

#include "ReviewFixtures.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace App;
using namespace ReviewFixtures;
using Missing = SessionTempoRow::Missing;

namespace {

// Uses the same field ID as the first field of the profile below, which is how a reading finds its
// column.
SwingModel::ShotReading carry(double value)
{
    SwingModel::ShotReading r;
    r.fieldID = "carry";
    r.fieldName = "Carry";
    r.rawString = std::to_string(value);
    r.value = value;
    r.confidence = 1;
    return r;
}

// One field that gets readings, one with a placeholder name and one that is named but never read,
// so the test can tell why a column is left out.
SwingModel::SimProfile profile()
{
    return SwingModel::SimProfile(
        "Bay", *SwingModel::DisplaySize::make(1080, 1920),
        {{"carry",
          "Carry",
          "yds",
          SwingModel::SimFieldKind::decimal({2, 3}, 1),
          {0.1, 0.1, 0.1, 0.1}},
         {"f2",
          "Field 2",
          std::nullopt,
          SwingModel::SimFieldKind::integer({3, 4}),
          {0.3, 0.1, 0.1, 0.1}},
         {"spin", "Spin", "rpm", SwingModel::SimFieldKind::integer({3, 4}), {0.5, 0.1, 0.1, 0.1}}});
}

} // namespace

TEST(SessionSummaryCoordinator, OneRowPerSwingWithItsTempoOrWhyNot)
{
    Library library;
    auto session = makeSession("S1");
    session.simProfile = profile();
    library.sessions.save(session);
    // The four swings differ in what is stored for them: A has poses and an impact marker, B lacks
    // the marker, C lacks the poses, and D has both but an impact too early to measure.
    auto measured = library.addSwing("A", "S1", 0);
    library.poses.save(swingTrack("A"));
    library.markers.save(makeMarker("MA", "A", 300));
    auto noImpact = library.addSwing("B", "S1", 1);
    library.poses.save(swingTrack("B"));
    auto noPose = library.addSwing("C", "S1", 2);
    library.markers.save(makeMarker("MC", "C", 300));
    auto tooShort = library.addSwing("D", "S1", 3);
    library.poses.save(swingTrack("D"));
    library.markers.save(makeMarker("MD", "D", 2)); // impact before any backswing
    // Set on the records after they were added and not saved again, so the readings in the summary
    // have to come from the records handed to load.
    measured.shotData = SwingModel::ShotData{
        {carry(150)}, std::nullopt, std::nullopt, SwingModel::ShotData::Attribution::manual()};
    noPose.shotData = SwingModel::ShotData{
        {carry(160)}, std::nullopt, std::nullopt, SwingModel::ShotData::Attribution::manual()};

    SessionSummaryCoordinator summary(library.environment);
    QSignalSpy loading(&summary, &SessionSummaryCoordinator::isLoadingChanged);
    summary.load(session, {measured, noImpact, noPose, tooShort});
    // The flag is already true when load returns, before the task has delivered anything.
    EXPECT_TRUE(summary.isLoading());
    summary.waitForTasks();
    EXPECT_FALSE(summary.isLoading());

    const auto& rows = summary.rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].id, "A");
    ASSERT_TRUE(rows[0].tempo);
    EXPECT_NEAR(rows[0].tempo->ratio, 3.0, 0.25);
    EXPECT_EQ(rows[0].missing, std::nullopt);
    EXPECT_EQ(rows[0].readings.size(), 1u);
    EXPECT_EQ(rows[1].missing, Missing::noImpact);
    EXPECT_EQ(rows[2].missing, Missing::noPose);
    EXPECT_EQ(rows[3].missing, Missing::noTempo);
    EXPECT_EQ(rows[3].ordinal, 3);
    ASSERT_TRUE(summary.spread());
    // Only A has a tempo, so the spread covers one swing out of four.
    EXPECT_EQ(summary.spread()->count, 1);
    // Only the named field with values gets a column: not the placeholder, not Spin.
    ASSERT_EQ(summary.shotColumns().size(), 1u);
    EXPECT_EQ(summary.shotColumns()[0].fieldID, "carry");
    // Swing C counts here although it has no tempo: shot columns do not depend on the measurement,
    // and (150 + 160) / 2 gives 155.
    EXPECT_EQ(summary.shotColumns()[0].count, 2);
    EXPECT_DOUBLE_EQ(summary.shotColumns()[0].mean, 155);
}

TEST(SessionSummaryCoordinator, MeasuresASessionOnceUntilInvalidated)
{
    Library library;
    auto session = makeSession("S1");
    library.sessions.save(session);
    auto swing = library.addSwing("A");

    SessionSummaryCoordinator summary(library.environment);
    summary.load(session, {swing});
    summary.waitForTasks();
    ASSERT_EQ(summary.rows().size(), 1u);
    EXPECT_EQ(summary.rows()[0].missing, Missing::noPose);

    // Stored after the first measurement, so a second load that really measured would find a
    // tempo. The row staying at noPose shows that load skipped a session it had already measured.
    library.poses.save(swingTrack("A"));
    library.markers.save(makeMarker("M", "A", 300));
    summary.load(session, {swing});
    EXPECT_FALSE(summary.isTaskRunning());
    EXPECT_EQ(summary.rows()[0].missing, Missing::noPose);

    summary.invalidate();
    EXPECT_EQ(summary.rows().size(), 1u); // values stay until the next load
    // After invalidate the same call measures again and picks up the poses and the marker.
    summary.load(session, {swing});
    summary.waitForTasks();
    EXPECT_TRUE(summary.rows()[0].tempo);

    // Measured again while on show (its swings changed): the figures stay until the new ones
    // replace them, so the screen never blanks.
    library.markers.softDelete("M");
    QSignalSpy loading(&summary, &SessionSummaryCoordinator::isLoadingChanged);
    // Records the row count at each rowsChanged, connected only now so that earlier loads are not
    // included. The expected {1} means a single publication and no empty one in between.
    std::vector<std::size_t> published;
    QObject::connect(&summary, &SessionSummaryCoordinator::rowsChanged,
                     [&] { published.push_back(summary.rows().size()); });
    summary.refresh(session, {swing});
    summary.waitForTasks();
    EXPECT_EQ(summary.rows()[0].missing, Missing::noImpact);
    EXPECT_EQ(published, std::vector<std::size_t>{1});
    // A refresh does not touch the loading flag, unlike the first load of a session.
    EXPECT_EQ(loading.count(), 0);
    summary.load(session, {swing}); // loaded by the refresh
    EXPECT_FALSE(summary.isTaskRunning());

    // An empty session.
    auto empty = makeSession("S2");
    // No swings still counts as a finished load: the rows of S1 are replaced by none, and there is
    // neither a spread nor a column.
    summary.load(empty, {});
    summary.waitForTasks();
    EXPECT_TRUE(summary.rows().empty());
    EXPECT_FALSE(summary.spread());
    EXPECT_TRUE(summary.shotColumns().empty());
    EXPECT_FALSE(summary.isLoading());
}

TEST(SessionSummaryCoordinator, ASupersededLoadPublishesNothing)
{
    Library library;
    std::vector<SwingModel::SwingRecord> many;
    // Six fully measurable swings give the first load real work and a row count that cannot be
    // confused with the single row of the second.
    for (int i = 0; i < 6; ++i) {
        auto id = "A" + std::to_string(i);
        many.push_back(library.addSwing(id, "SA", i));
        library.poses.save(swingTrack(id));
        library.markers.save(makeMarker("M" + id, id, 300));
    }
    auto b = library.addSwing("B", "SB");
    SessionSummaryCoordinator summary(library.environment);
    std::vector<std::size_t> published;
    // Connected before either load, so a late publication by the first one would be recorded too.
    QObject::connect(&summary, &SessionSummaryCoordinator::rowsChanged,
                     [&] { published.push_back(summary.rows().size()); });
    summary.load(makeSession("SA"), many);
    // Started without waiting for the first load, which it supersedes.
    summary.load(makeSession("SB"), {b});
    summary.waitForTasks();
    ASSERT_EQ(summary.rows().size(), 1u);
    EXPECT_EQ(summary.rows()[0].id, "B");
    // Never the six rows of the first session.
    EXPECT_EQ(std::count(published.begin(), published.end(), 6u), 0);
    // The overtaken load must not leave the flag set, even though it never published.
    EXPECT_FALSE(summary.isLoading());
}
