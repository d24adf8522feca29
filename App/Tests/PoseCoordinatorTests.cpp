#include "App/PoseCoordinator.h"

#include "AppTestSupport.h"
#include "ReviewFixtures.h"

#include "SwingModel/RowCheck.h"

#include <QSignalSpy>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace App;
using namespace ReviewFixtures;
using AnalysisCore::Handedness;
using AnalysisCore::PPositionName;

namespace {

std::optional<std::int64_t> frameOf(const PoseCoordinator& pose, PPositionName name)
{
    for (const auto& position : pose.positions())
        if (position.name == name)
            return position.frame;
    return std::nullopt;
}

} // namespace

TEST(PoseCoordinator, LoadingDerivesPositionsFromTheStoredTrackAndTheImpact)
{
    Library library;
    auto a = library.addSwing("A");
    library.poses.save(swingTrack("A"));

    PoseCoordinator pose(library.environment);
    pose.load(a, 300);
    ASSERT_TRUE(pose.track());
    EXPECT_EQ(pose.track()->frames.size(), 421u);
    ASSERT_EQ(pose.positions().size(), 10u);
    EXPECT_EQ(frameOf(pose, PPositionName::p7), 300);
    EXPECT_NEAR(static_cast<double>(*frameOf(pose, PPositionName::p4)), 240, 8);
    EXPECT_EQ(pose.handedness(), Handedness::right);
    EXPECT_GE(pose.topUncertainty(), 1);

    // Overriding the hand: the positions follow the other arm, the top's uncertainty does not.
    const auto uncertainty = pose.topUncertainty();
    pose.overrideHandedness(Handedness::left, 300);
    EXPECT_EQ(pose.handedness(), Handedness::left);
    EXPECT_EQ(pose.topUncertainty(), uncertainty);
    // Loading the same swing keeps the override; another swing clears it.
    pose.load(a, 300);
    EXPECT_EQ(pose.handedness(), Handedness::left);
    auto b = library.addSwing("B", "S1", 1);
    pose.load(b, std::nullopt);
    pose.load(a, 300);
    EXPECT_EQ(pose.handedness(), Handedness::right);
}

TEST(PoseCoordinator, NoImpactOrNoTrustedTrackGivesNoPositions)
{
    Library library;
    auto a = library.addSwing("A");
    library.poses.save(swingTrack("A"));
    auto old = library.addSwing("OLD", "S1", 1);
    auto track = swingTrack("OLD");
    track.modelIdentifier = "an.older.detector.1";
    library.poses.save(track);

    PoseCoordinator pose(library.environment);
    pose.load(a, std::nullopt);
    EXPECT_TRUE(pose.track());
    EXPECT_TRUE(pose.positions().empty());
    EXPECT_EQ(pose.topUncertainty(), 1);
    EXPECT_EQ(pose.handedness(), std::nullopt);
    pose.overrideHandedness(Handedness::left, std::nullopt);
    EXPECT_EQ(pose.handedness(), Handedness::left);
    EXPECT_TRUE(pose.positions().empty());

    pose.load(old, 300);
    EXPECT_FALSE(pose.track());
    EXPECT_TRUE(pose.positions().empty());
    EXPECT_EQ(pose.undetectedCount({a, old}), 1);

    // Every swing tracked: a batch starts nothing.
    QSignalSpy batch(&pose, &PoseCoordinator::batchChanged);
    pose.detectAll({a}, {}, "A");
    EXPECT_FALSE(pose.isTaskRunning());
    EXPECT_FALSE(pose.batch());
}

TEST(PoseCoordinator, DetectsTheSwingUnderReviewWithRisingProgress)
{
    Library library;
    auto swing = library.addFilmedSwing("P", 6);
    PoseCoordinator pose(library.environment);
    pose.load(swing, 3);
    EXPECT_FALSE(pose.track());
    EXPECT_EQ(pose.undetectedCount({swing}), 1);

    std::vector<double> seen;
    QObject::connect(&pose, &PoseCoordinator::progressChanged, [&] {
        if (pose.progress())
            seen.push_back(*pose.progress());
    });
    pose.detect(swing, 3);
    EXPECT_EQ(pose.progress(), 0.0);
    pose.waitForTasks();

    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);
    EXPECT_EQ(pose.progress(), std::nullopt);
    EXPECT_EQ(pose.errorMessage(), std::nullopt);
    ASSERT_TRUE(pose.track());
    EXPECT_EQ(pose.track()->frames.size(), 6u);
    EXPECT_EQ(pose.track()->detectedFrameCount, 6);
    EXPECT_EQ(pose.positions().size(), 10u);
    EXPECT_EQ(frameOf(pose, PPositionName::p7), 3);
    // Stored unsmoothed as the current model's track.
    auto stored = library.poses.fetch("P", ZuruvEri::PoseDetector::modelIdentifier);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->frames.size(), 6u);
    EXPECT_EQ(pose.undetectedCount({swing}), 0);
}

TEST(PoseCoordinator, ACancelledDetectionNeverShowsOverItsSuccessor)
{
    Library library;
    auto filmed = library.addFilmedSwing("P", 6);
    auto other = library.addSwing("B", "S1", 1);
    library.poses.save(swingTrack("B"));

    PoseCoordinator pose(library.environment);
    pose.load(filmed, 3);
    pose.detect(filmed, 3);
    pose.load(other, 300); // another swing goes under review while detecting
    EXPECT_EQ(pose.progress(), std::nullopt);
    pose.waitForTasks();
    ASSERT_TRUE(pose.track());
    EXPECT_EQ(pose.track()->swingID, "B");
    EXPECT_EQ(pose.track()->frames.size(), 421u);
    EXPECT_EQ(pose.progress(), std::nullopt);
    EXPECT_EQ(pose.errorMessage(), std::nullopt);

    // A batch stops too when the swing under review changes.
    auto second = library.addFilmedSwing("Q", 3, "S1", 2);
    pose.detectAll({filmed, second}, {}, "P");
    EXPECT_TRUE(pose.batch());
    pose.load(filmed, 3);
    EXPECT_EQ(pose.batch(), std::nullopt);
    pose.waitForTasks();
    EXPECT_EQ(pose.batch(), std::nullopt);
    EXPECT_EQ(pose.errorMessage(), std::nullopt);
}

// A swing whose movie is about to be removed leaves the batch: `leave` stops the worker without
// waiting for it, the worker lets go of the movie by the time its end is told
// (`afterStoppedTasks`), and the batch goes on with the other swings from the event loop.
TEST(PoseCoordinator, ABatchLeavesADeletedSwingAndGoesOnWithTheOthers)
{
    Library library;
    auto first = library.addFilmedSwing("P", 6);
    auto second = library.addFilmedSwing("Q", 3, "S1", 1);
    PoseCoordinator pose(library.environment);
    pose.load(second, std::nullopt);
    pose.detectAll({first, second}, {}, "Q");
    ASSERT_TRUE(pose.isTaskRunning());

    pose.leave({"P"});
    EXPECT_FALSE(pose.isTaskRunning());
    bool letGo = false;
    pose.afterStoppedTasks([&] {
        letGo = true;
        EXPECT_EQ(AppTestSupport::openFilesUnder(
                      (library.environment.libraryRoot() / first.proxyPath).parent_path()),
                  std::vector<std::string>{});
    });
    EXPECT_FALSE(letGo);
    ASSERT_TRUE(AppTestSupport::waitUntil([&] { return letGo; }));
    pose.waitForTasks();
    EXPECT_TRUE(library.poses.fetch("Q", ZuruvEri::PoseDetector::modelIdentifier));
    ASSERT_TRUE(pose.track());
    EXPECT_EQ(pose.track()->swingID, "Q");
    EXPECT_EQ(pose.batch(), std::nullopt);
    EXPECT_EQ(pose.errorMessage(), std::nullopt);

    // A swing it does not read leaves it alone.
    auto third = library.addFilmedSwing("R", 3, "S1", 2);
    pose.detectAll({third}, {}, std::nullopt);
    pose.leave({"P"});
    EXPECT_TRUE(pose.isTaskRunning());
    pose.waitForTasks();
    EXPECT_TRUE(library.poses.fetch("R", ZuruvEri::PoseDetector::modelIdentifier));
}

TEST(PoseCoordinator, AFailedDetectionSaysWhy)
{
    Library library;
    auto swing = library.addSwing("A"); // no movie at its proxy path
    PoseCoordinator pose(library.environment);
    pose.load(swing, std::nullopt);
    pose.detect(swing, std::nullopt);
    pose.waitForTasks();
    ASSERT_TRUE(pose.errorMessage());
    EXPECT_TRUE(pose.errorMessage()->starts_with("Could not detect pose: "));
    EXPECT_EQ(pose.progress(), std::nullopt);
    EXPECT_FALSE(pose.track());

    // A stored path that climbs out of the library is never opened.
    auto outside = library.addSwing("OUT", "S1", 1);
    outside.proxyPath = "../../etc/passwd";
    library.swings.save(outside);
    pose.load(outside, std::nullopt);
    pose.detect(outside, std::nullopt);
    pose.waitForTasks();
    EXPECT_NE(pose.errorMessage()->find("not inside the library"), std::string::npos);

    // A swing longer than a library keeps the body of, a whole recording cut as one, says so
    // as soon as it is loaded, with what the library could not keep; detection is a limit it
    // does not try, not a failure, and its movie is never read.
    pose.clearErrorMessage();
    auto whole = library.addSwing("WHOLE", "S1", 2);
    whole.sourceEndFrame = whole.sourceStartFrame + SwingModel::RowCheck::longestTrackedFrameCount;
    library.swings.save(whole);
    pose.load(whole, std::nullopt);
    EXPECT_EQ(pose.whyNotTrackable(),
              "The swing is too long to track: it has 14401 frames, and a library keeps the body "
              "of a swing of at most 14400 frames (a minute at 240 frames a second).");
    pose.detect(whole, std::nullopt);
    pose.waitForTasks();
    EXPECT_EQ(pose.errorMessage(), std::nullopt);
    EXPECT_EQ(pose.progress(), std::nullopt);
    EXPECT_FALSE(pose.track());
    // The longest swing a library keeps the body of is tracked as any other.
    auto longest = library.addSwing("LONGEST", "S1", 3);
    longest.sourceEndFrame =
        longest.sourceStartFrame + SwingModel::RowCheck::longestTrackedFrameCount - 1;
    library.swings.save(longest);
    pose.load(longest, std::nullopt);
    EXPECT_EQ(pose.whyNotTrackable(), std::nullopt);
    // Loaded again as its row holds it now, one frame longer, it says so.
    longest.sourceEndFrame += 1;
    pose.load(longest, std::nullopt);
    EXPECT_EQ(pose.whyNotTrackable(),
              "The swing is too long to track: it has 14401 frames, and a library keeps the body "
              "of a swing of at most 14400 frames (a minute at 240 frames a second).");
}

TEST(PoseCoordinator, ABatchGoesOnPastAFailureAndShowsTheSwingUnderReview)
{
    Library library;
    auto first = library.addFilmedSwing("F1", 3, "S1", 0);
    auto broken = library.addSwing("F2", "S1", 1); // no movie
    auto third = library.addFilmedSwing("F3", 3, "S1", 2);
    auto tracked = library.addSwing("F4", "S1", 3);
    library.poses.save(swingTrack("F4"));

    PoseCoordinator pose(library.environment);
    pose.load(third, std::nullopt);
    std::vector<PoseCoordinator::BatchProgress> steps;
    QObject::connect(&pose, &PoseCoordinator::batchChanged, [&] {
        if (pose.batch())
            steps.push_back(*pose.batch());
    });
    pose.detectAll({first, broken, third, tracked}, {{"F3", 2}}, "F3");
    pose.waitForTasks();

    EXPECT_EQ(pose.batch(), std::nullopt);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), (PoseCoordinator::BatchProgress{0, 3}));
    EXPECT_EQ(steps.back(), (PoseCoordinator::BatchProgress{2, 3}));
    EXPECT_EQ(pose.progress(), std::nullopt);
    ASSERT_TRUE(pose.errorMessage());
    EXPECT_TRUE(pose.errorMessage()->starts_with("Could not detect pose for one of the swings: "));
    EXPECT_TRUE(library.poses.fetch("F1"));
    EXPECT_FALSE(library.poses.fetch("F2"));
    EXPECT_TRUE(library.poses.fetch("F3"));
    // The swing under review is shown with the impact frame from the map.
    ASSERT_TRUE(pose.track());
    EXPECT_EQ(pose.track()->swingID, "F3");
    EXPECT_EQ(frameOf(pose, PPositionName::p7), 2);
}

// A detection whose track the library refuses is not shown as if it were the swing's pose: it
// would be gone the next time the swing is looked at. The failure says so, every time.
TEST(PoseCoordinator, ATrackThatCouldNotBeStoredIsNotShownAndSaysWhy)
{
    Library library;
    auto swing = library.addFilmedSwing("P", 3);
    auto other = library.addFilmedSwing("Q", 3, "S1", 1);
    library.refuse("pose_track", "INSERT");

    PoseCoordinator pose(library.environment);
    QSignalSpy failures(&pose, &PoseCoordinator::errorMessageChanged);
    QSignalSpy stored(&pose, &PoseCoordinator::trackStored);
    pose.load(swing, 2);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        pose.detect(swing, 2);
        pose.waitForTasks();
        EXPECT_EQ(failures.count(), attempt);
        ASSERT_TRUE(pose.errorMessage());
        EXPECT_THAT(*pose.errorMessage(), testing::StartsWith("Could not save the pose: "));
        EXPECT_THAT(*pose.errorMessage(), testing::HasSubstr("refused"));
        EXPECT_FALSE(pose.track());
        EXPECT_TRUE(pose.positions().empty());
        EXPECT_EQ(pose.progress(), std::nullopt);
    }

    // In a batch: the swing under review stays as it was, and the failure is told.
    pose.detectAll({swing, other}, {{"P", 2}}, "P");
    pose.waitForTasks();
    EXPECT_EQ(pose.batch(), std::nullopt);
    EXPECT_EQ(failures.count(), 4);
    EXPECT_THAT(*pose.errorMessage(),
                testing::StartsWith("Could not save the pose of one of the swings: "));
    EXPECT_FALSE(pose.track());
    EXPECT_EQ(stored.count(), 0);
    EXPECT_EQ(pose.undetectedCount({swing, other}), 2);
}
