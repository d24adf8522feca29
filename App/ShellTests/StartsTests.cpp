#include "ShellTestSupport.h"

#include "App/LibraryViewModel.h"
#include "App/SessionAnalysis.h"
#include "SwingModel/ShotData.h"

using namespace ShellTest;
using SwingModel::ShotData;

namespace {

/// The main window opened again and again over one library, as the golfer starts Velloran.
class Starts : public WindowFixture {
protected:
    /// Until what a start reads and stores has been done: the library's lists loaded (the
    /// background analysis has then been given what it finds unfinished) and the analysis idle.
    void settle()
    {
        ASSERT_TRUE(
            AppTestSupport::waitUntil([&] { return !library().model().sessions().empty(); }));
        auto& analysis = library().analysis();
        ASSERT_TRUE(AppTestSupport::waitUntil(
            [&] { return !analysis.isTaskRunning() && analysis.queue().empty(); }));
    }
};

// A start reads again what may read differently now (a swing added by hand, without an impact,
// has its launch-monitor numbers looked for at every start) but stores only what changed: a
// library nothing happened to stays byte for byte as it was, or every sync would send its
// rows again and a restored archive never equal its source.
TEST_F(Starts, StartsLeaveALibraryNothingHappenedToAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(open());
    const auto swing = addSessionWithSwing();
    environment()->sessions().update(swing.sessionID, [&](SwingModel::SessionRecord& s) {
        s.simProfile = SwingModel::SimProfile("Bay", swing.displaySize,
                                              {{"ball",
                                                "Ball speed",
                                                "mph",
                                                SwingModel::SimFieldKind::decimal({2, 3}, 1),
                                                {0.1, 0.1, 0.3, 0.1}}});
    });
    // Tracked already: the start has no body to track.
    Persistence::PoseRepository(environment()->database())
        .save({swing.id, {}, ZuruvEri::PoseDetector::modelIdentifier, 0});

    // The first start looks for the numbers and says why there are none.
    ASSERT_NO_FATAL_FAILURE(restart());
    ASSERT_NO_FATAL_FAILURE(settle());
    const auto read = environment()->swings().fetch(swing.id);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->shotData, ShotData::unattributed(ShotData::Attribution::Reason::noImpactKnown));
    ASSERT_TRUE(read->shotData->isWorthReadingAgain());
    const auto before = allRows(environment()->database());

    for (int start = 2; start <= 3; ++start) {
        SCOPED_TRACE(start);
        ASSERT_NO_FATAL_FAILURE(restart());
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(rowChanges(before, allRows(environment()->database())),
                  std::vector<std::string>{});
    }
}

} // namespace
