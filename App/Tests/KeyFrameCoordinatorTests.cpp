/*
 * Drives KeyFrameCoordinator over a temporary library holding small generated movies. A test
 * stores a swing, hands it with its positions to load, waits for the background tasks, and then
 * checks the frames, the files that save leaves in a folder, and the messages. The folder comes
 * from a callback that stands in for the chooser, so a test can point it elsewhere or cancel.
 * Since each movie frame has its own grey level, a saved picture can be traced back to its frame.
 */
#include "App/KeyFrameCoordinator.h"

#include "ReviewFixtures.h"

#include <QSignalSpy>

#include <fstream>

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

using namespace App;
using namespace ReviewFixtures;
using AnalysisCore::PPosition;
using AnalysisCore::PPositionName;

namespace {

// Five positions are found but on four distinct frames (2, 5, 8, 10), because P5 and P6 share
// frame 8. That is why the tests expect four stills from this list, the third one labelled
// "P5/P6".
std::vector<PPosition> positions()
{
    const auto club = PPosition::Reason::needsClubTracking;
    return {PPosition::found(PPositionName::p1, 2),
            PPosition::missing(PPositionName::p2, club),
            PPosition::found(PPositionName::p3, 5),
            PPosition::missing(PPositionName::p4, PPosition::Reason::notFoundInThisSwing),
            PPosition::found(PPositionName::p5, 8),
            PPosition::found(PPositionName::p6, 8),
            PPosition::found(PPositionName::p7, 10),
            PPosition::missing(PPositionName::p8, club),
            PPosition::missing(PPositionName::p9, club),
            PPosition::missing(PPositionName::p10, club)};
}

// Member order matters: `chosen` is initialised from `stills`, and the coordinator from `library`.
// Declared last, the coordinator is also destroyed first, while everything its callback reaches
// through `this` is still alive.
struct KeyFrameTest : ::testing::Test {
    Library library;
    MediaFixtures::TempFolder stills;
    int chooserCalls = 0;
    std::optional<std::filesystem::path> chosen = stills.path();
    // The callback reads `chosen` when it is called, not when it is built, so a test may change
    // the folder between two saves. An empty optional stands for a cancelled panel.
    KeyFrameCoordinator keyFrames{library.environment, [this](const std::string& prompt) {
                                      ++chooserCalls;
                                      EXPECT_EQ(prompt, "Save Key Frames");
                                      return chosen;
                                  }};

    /// A swing whose proxy frame n is grey 8·n, 80 by 2048 pixels unless `size` says otherwise.
    SwingModel::SwingRecord countingSwing(const std::string& id,
                                          const std::string& size = "80x2048")
    {
        auto swing = library.addSwing(id);
        // One thirtieth of a second matches the rate of "30" given to the movie below. If the two
        // differed, a frame number would point at the wrong picture.
        swing.frameDuration = *SwingModel::FrameDuration::make(1, 30);
        const auto proxy = library.environment.libraryRoot() / swing.proxyPath;
        std::filesystem::create_directories(proxy.parent_path());
        MediaFixtures::makeCountingMovie(proxy, 12, "30", false, size);
        library.swings.save(swing);
        return swing;
    }
};

} // namespace

TEST_F(KeyFrameTest, StillsOfTheKeyFramesAreSavedAsJpegsNamedAfterTheirPositions)
{
    auto swing = countingSwing("K");
    keyFrames.load(swing, positions());
    // Loading is still under way when load returns, so the frames may be read only after
    // waitForTasks.
    EXPECT_TRUE(keyFrames.isLoading());
    keyFrames.waitForTasks();
    EXPECT_FALSE(keyFrames.isLoading());

    const auto& frames = keyFrames.frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].frame, 2);
    EXPECT_EQ(frames[0].label, "P1");
    EXPECT_EQ(frames[0].title, "Address");
    EXPECT_EQ(frames[2].label, "P5/P6");
    EXPECT_EQ(frames[2].title, "Lead arm parallel, down \u00B7 Shaft parallel, down");
    EXPECT_EQ(frames[3].frame, 10);

    keyFrames.save("Swing 1");
    EXPECT_EQ(chooserCalls, 1);
    EXPECT_EQ(keyFrames.lastSummary(), "Saved 4 key frames to " + stills.path().string() + ".");
    // The label's "/" becomes "-", the title goes to lower case, its commas are dropped and its
    // spaces become dashes, while the middle dot stays.
    const std::vector<std::string> expected = {
        "P1-address-frame2.jpg",
        "P3-lead-arm-parallel-back-frame5.jpg",
        "P5-P6-lead-arm-parallel-down-\u00B7-shaft-parallel-down-frame8.jpg",
        "P7-impact-frame10.jpg",
    };
    auto names = MediaFixtures::namesIn(stills.path());
    EXPECT_EQ(names,
              (std::vector<std::string>{expected[0], expected[1], expected[2], expected[3]}));
    const std::int64_t frameOf[] = {2, 5, 8, 10};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        cv::Mat still = cv::imread((stills.path() / expected[i]).string(), cv::IMREAD_GRAYSCALE);
        ASSERT_FALSE(still.empty()) << expected[i];
        // The 80 by 2048 picture is halved on both sides to 40 by 1024, so the proportions are
        // kept.
        EXPECT_EQ(still.rows, 1024) << expected[i];
        EXPECT_EQ(still.cols, 40) << expected[i];
        // The expected greys are 16, 40, 64 and 80. Neighbouring frames differ by 8, so a
        // tolerance of 3 absorbs compression loss yet still catches a still that is one frame off.
        EXPECT_NEAR(cv::mean(still)[0], 8.0 * static_cast<double>(frameOf[i]), 3) << expected[i];
    }

    // Saving again into the same folder replaces the files.
    keyFrames.save("Swing 1");
    EXPECT_EQ(MediaFixtures::namesIn(stills.path()), names);
}

// A disk that fills up while a still is written: the few hundred bytes of a small still wait in
// the stream's buffer and fail only when it is flushed at close. /dev/full, where the still's
// partial file is written, refuses every write just so.
TEST_F(KeyFrameTest, AStillThatCannotBeWrittenInFullNeverTakesItsName)
{
    auto swing = countingSwing("K", "16x16");
    keyFrames.load(swing, positions());
    keyFrames.waitForTasks();
    ASSERT_EQ(keyFrames.frames().size(), 4u);
    const std::string full = "P1-address-frame2.jpg";
    std::filesystem::create_symlink("/dev/full", stills.path() / ("." + full + ".partial"));

    keyFrames.save("Swing 1");
    // symlink_status looks at the name itself without following it, so even a link left under the
    // final name would fail this check.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(stills.path() / full)));
    // The others are written as ever, and the partial file is gone.
    EXPECT_EQ(MediaFixtures::namesIn(stills.path()),
              (std::vector<std::string>{
                  "P3-lead-arm-parallel-back-frame5.jpg",
                  "P5-P6-lead-arm-parallel-down-\u00B7-shaft-parallel-down-frame8.jpg",
                  "P7-impact-frame10.jpg"}));
    // And the golfer learns that one still is missing, and that the disk is full, and is not
    // told they were saved.
    EXPECT_EQ(keyFrames.errorMessage(), "Could not save 1 of 4 key frames to " +
                                            stills.path().string() + ": The disk is full.");
    EXPECT_EQ(keyFrames.lastSummary(), std::nullopt);
}

// A folder that cannot be written, or a proxy whose stills cannot be made, is said rather than
// looking like a good save or an empty swing.
TEST_F(KeyFrameTest, WhatCouldNotBeMadeOrWrittenIsSaid)
{
    auto swing = countingSwing("K", "16x16");
    keyFrames.load(swing, positions());
    keyFrames.waitForTasks();
    ASSERT_EQ(keyFrames.frames().size(), 4u);
    // Created after the load, so it counts only what the saving below announces.
    QSignalSpy told(&keyFrames, &KeyFrameCoordinator::errorMessageChanged);

    // This folder is never created, so all four writes fail.
    chosen = stills.path() / "gone";
    keyFrames.save("Swing 1");
    ASSERT_TRUE(keyFrames.errorMessage());
    // rfind with position 0 compares only the start of the message, which leaves the rest of the
    // list of failures open.
    EXPECT_EQ(keyFrames.errorMessage()->rfind("Could not save 4 of 4 key frames to " +
                                                  chosen->string() +
                                                  ": P1-address-frame2.jpg (No such file or "
                                                  "directory), P3-lead-arm-parallel-back-frame5",
                                              0),
              0u)
        << *keyFrames.errorMessage();
    // Four failed files are reported in one message, not one each.
    EXPECT_EQ(told.count(), 1);
    keyFrames.clearErrorMessage();

    // Without forget, the second load of the same swing would be ignored and the broken movie
    // never read.
    keyFrames.forget();
    std::ofstream(library.environment.libraryRoot() / swing.proxyPath, std::ios::trunc)
        << "not a movie";
    keyFrames.load(swing, positions());
    keyFrames.waitForTasks();
    EXPECT_TRUE(keyFrames.frames().empty());
    EXPECT_EQ(keyFrames.errorMessage(),
              "Could not read 4 of 4 key frames from this swing's video.");
}

TEST_F(KeyFrameTest, NoPanelWithoutStillsAndNothingWrittenWhenCancelled)
{
    auto swing = countingSwing("K");
    keyFrames.save("Swing 1");
    EXPECT_EQ(chooserCalls, 0);

    // With no position found no task starts, yet the swing still counts as loaded, hence the
    // forget before the next load.
    keyFrames.load(swing,
                   {PPosition::missing(PPositionName::p1, PPosition::Reason::notFoundInThisSwing)});
    EXPECT_FALSE(keyFrames.isLoading()); // nothing to extract
    EXPECT_FALSE(keyFrames.isTaskRunning());
    EXPECT_TRUE(keyFrames.frames().empty());
    EXPECT_EQ(keyFrames.loadedSwingID(), "K");

    keyFrames.forget();
    keyFrames.load(swing, positions());
    keyFrames.waitForTasks();
    chosen.reset();
    keyFrames.save("Swing 1");
    // The count is 1 for the whole test: the save without stills did not ask, this one did and was
    // cancelled.
    EXPECT_EQ(chooserCalls, 1);
    EXPECT_TRUE(MediaFixtures::namesIn(stills.path()).empty());
}

TEST_F(KeyFrameTest, LoadsOncePerSwingAndTheNewestSwingWins)
{
    auto a = countingSwing("A");
    auto b = countingSwing("B");
    keyFrames.load(a, positions());
    keyFrames.waitForTasks();
    QSignalSpy changed(&keyFrames, &KeyFrameCoordinator::framesChanged);
    // The empty list would clear the frames if it were taken; a swing that is already loaded is
    // left alone and nothing is signalled.
    keyFrames.load(a, {});
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(keyFrames.frames().size(), 4u);

    keyFrames.forget();
    keyFrames.load(a, positions());
    // Starts without waiting for A. Frame 11 is not in positions(), so finding it alone shows that
    // A's four stills did not replace or join B's.
    keyFrames.load(b, {PPosition::found(PPositionName::p7, 11)});
    keyFrames.waitForTasks();
    ASSERT_EQ(keyFrames.frames().size(), 1u);
    EXPECT_EQ(keyFrames.frames()[0].frame, 11);
    EXPECT_EQ(keyFrames.loadedSwingID(), "B");

    keyFrames.forget();
    keyFrames.load(a, positions());
    // Forgetting during a load must also drop its late result, so the wait comes afterwards to
    // give that result the chance to arrive.
    keyFrames.forget();
    keyFrames.waitForTasks();
    EXPECT_TRUE(keyFrames.frames().empty());
    EXPECT_FALSE(keyFrames.isLoading());
    EXPECT_EQ(keyFrames.loadedSwingID(), std::nullopt);
}
