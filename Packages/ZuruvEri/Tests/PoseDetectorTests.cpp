#include "ZuruvEri/PoseDetector.h"

#include "ZuruvEri/FfmpegError.h"

#include "SwingModel/Cancellation.h"
#include "SwingModel/RowCheck.h"

#include <chrono>
#include <fstream>
#include <future>
#include <mutex>

#include <sys/resource.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MediaFixtures.h"
#include "PoseTestSupport.h"

using namespace ZuruvEri;

using SwingModel::PoseJoint;
using SwingModel::PoseJointName;
using SwingModel::PoseTrack;

namespace {

constexpr auto thunder = MoveNetModel::Variant::thunder;
constexpr auto lightning = MoveNetModel::Variant::lightning;

// The photograph as a movie of `frames` frames whose view slides 2 pixels right and 1 down each
// frame, so the player moves left and up in the picture; optionally stored turned a quarter
// and marked to be shown upright.
std::filesystem::path slidingMovie(const MediaFixtures::TempFolder& folder, int frames,
                                   bool storedSideways = false)
{
    const auto upright = MediaFixtures::ffmpeg(
        "-loop 1 -i " + MediaFixtures::quoted(PoseTestSupport::samplePath("messi5.jpg")) +
            " -vf crop=480:300:20+2*n:10+n" + (storedSideways ? ",transpose=1" : "") +
            " -frames:v " + std::to_string(frames) +
            " -r 30 -c:v libx264 -preset ultrafast -pix_fmt yuv420p",
        folder / "sliding.mp4");
    if (!storedSideways)
        return upright;
    return MediaFixtures::ffmpeg("-i " + MediaFixtures::quoted(upright) +
                                     " -c copy -metadata:s:v:0 rotate=90",
                                 folder / "sideways.mp4");
}

std::filesystem::path blackMovie(const MediaFixtures::TempFolder& folder, int frames)
{
    return MediaFixtures::ffmpeg("-f lavfi -i color=c=black:s=320x240:r=30 -frames:v " +
                                     std::to_string(frames) +
                                     " -c:v libx264 -preset ultrafast -pix_fmt yuv420p",
                                 folder / "black.mp4");
}

cv::Point2d at(const SwingModel::PoseFrame& frame, PoseJointName joint)
{
    const auto& p = frame.joints.at(joint).point;
    return {p.x, p.y};
}

// Runs `body` on another thread and fails instead of hanging when it does not end.
template <typename F> auto finishes(F body)
{
    auto future = std::async(std::launch::async, body);
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "did not finish";
        std::abort();
    }
    return future.get();
}

} // namespace

TEST(PoseDetector, TracksAMovingPlayerOnEveryFrame)
{
    MediaFixtures::TempFolder folder;
    const auto movie = slidingMovie(folder, 12);
    std::mutex mutex;
    std::vector<double> shares;
    MediaJobGate gate;
    const PoseTrack track = PoseDetector::detect(movie, "SWING-1", 12,
                                                 [&](double share) {
                                                     std::lock_guard lock(mutex);
                                                     shares.push_back(share);
                                                 },
                                                 {}, {.gate = &gate});

    EXPECT_EQ(track.swingID, "SWING-1");
    EXPECT_EQ(track.modelIdentifier, PoseDetector::modelIdentifier);
    EXPECT_EQ(track.modelIdentifier, "movenet.thunder.4");
    ASSERT_EQ(track.frames.size(), 12u);
    EXPECT_EQ(track.detectedFrameCount, 12);
    for (size_t i = 0; i < track.frames.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& frame = track.frames[i];
        EXPECT_EQ(frame.frame, static_cast<int64_t>(i));
        ASSERT_EQ(frame.joints.size(), 19u);
        // Upright and the right way round: head above hips above ankles, the player's left on
        // the picture's right.
        EXPECT_LT(at(frame, PoseJointName::nose).y, at(frame, PoseJointName::root).y);
        EXPECT_LT(at(frame, PoseJointName::root).y, at(frame, PoseJointName::rightAnkle).y);
        EXPECT_GT(at(frame, PoseJointName::leftShoulder).x,
                  at(frame, PoseJointName::rightShoulder).x);
        const PoseJoint& neck = frame.joints.at(PoseJointName::neck);
        const PoseJoint& left = frame.joints.at(PoseJointName::leftShoulder);
        const PoseJoint& right = frame.joints.at(PoseJointName::rightShoulder);
        EXPECT_DOUBLE_EQ(neck.point.x, (left.point.x + right.point.x) / 2);
        EXPECT_DOUBLE_EQ(neck.confidence, std::min(left.confidence, right.confidence));
    }
    // The view slid 22 pixels right over 11 frames (of a 480-pixel-wide picture), so the
    // body's centre moved about that far left; frames are in their order.
    const double moved = (at(track.frames.back(), PoseJointName::root).x -
                          at(track.frames.front(), PoseJointName::root).x) *
                         480;
    EXPECT_NEAR(moved, -22, 6);

    ASSERT_FALSE(shares.empty());
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_DOUBLE_EQ(shares.back(), 1.0);
}

TEST(PoseDetector, TracksAPersonWalkingInARealVideo)
{
    // One second of a surveillance video around a man walking away from the camera.
    MediaFixtures::TempFolder folder;
    const auto clip = MediaFixtures::ffmpeg(
        "-ss 5 -i " + MediaFixtures::quoted(PoseTestSupport::samplePath("vtest.avi")) +
            " -vf crop=200:240:590:190 -frames:v 10 -c:v libx264 -preset ultrafast -pix_fmt "
            "yuv420p",
        folder / "walker.mp4");
    MediaJobGate gate;
    const PoseTrack track = PoseDetector::detect(clip, "S", 10, {}, {}, {.gate = &gate});
    ASSERT_EQ(track.detectedFrameCount, 10);
    // He crosses from about 60 % of the picture's width to about 40 % in that second.
    EXPECT_GT(at(track.frames.front(), PoseJointName::root).x, 0.55);
    EXPECT_LT(at(track.frames.back(), PoseJointName::root).x, 0.45);
    for (const auto& frame : track.frames) {
        SCOPED_TRACE(frame.frame);
        EXPECT_LT(at(frame, PoseJointName::nose).y, at(frame, PoseJointName::root).y);
        EXPECT_LT(at(frame, PoseJointName::root).y, at(frame, PoseJointName::leftAnkle).y);
        EXPECT_LT(at(frame, PoseJointName::root).y, at(frame, PoseJointName::rightAnkle).y);
    }
}

TEST(PoseDetector, FramesStoredSidewaysAreReadUpright)
{
    MediaFixtures::TempFolder folder;
    const auto movie = slidingMovie(folder, 2, true);
    MediaJobGate gate;
    const PoseTrack track =
        PoseDetector::detect(movie, "S", 2, {}, {}, {.model = lightning, .gate = &gate});
    ASSERT_EQ(track.detectedFrameCount, 2);
    for (const auto& frame : track.frames) {
        EXPECT_LT(at(frame, PoseJointName::nose).y, at(frame, PoseJointName::root).y);
        EXPECT_GT(at(frame, PoseJointName::leftShoulder).x,
                  at(frame, PoseJointName::rightShoulder).x);
    }
}

TEST(PoseDetector, ABlackMovieHasNoOneInIt)
{
    MediaFixtures::TempFolder folder;
    MediaJobGate gate;
    for (auto variant : {thunder, lightning}) {
        const PoseTrack track = PoseDetector::detect(blackMovie(folder, 6), "S", 6, {}, {},
                                                     {.model = variant, .gate = &gate});
        ASSERT_EQ(track.frames.size(), 6u);
        EXPECT_EQ(track.detectedFrameCount, 0);
        for (const auto& frame : track.frames)
            EXPECT_FALSE(frame.hasObservation());
    }
}

TEST(PoseDetector, AlwaysGivesTheFramesAskedFor)
{
    // An 8-frame movie asked for fewer, more or no frames.
    MediaFixtures::TempFolder folder;
    const auto movie = slidingMovie(folder, 8);
    MediaJobGate gate;
    struct Case {
        int64_t asked;
        size_t frames;
        int64_t detected;
    };
    for (const Case c : {Case{0, 0, 0}, Case{-3, 0, 0}, Case{5, 5, 5}, Case{11, 11, 8}}) {
        SCOPED_TRACE(c.asked);
        const PoseTrack track =
            PoseDetector::detect(movie, "S", c.asked, {}, {}, {.model = lightning, .gate = &gate});
        ASSERT_EQ(track.frames.size(), c.frames);
        EXPECT_EQ(track.detectedFrameCount, c.detected);
        for (size_t i = 0; i < track.frames.size(); ++i) {
            EXPECT_EQ(track.frames[i].frame, static_cast<int64_t>(i));
            EXPECT_EQ(track.frames[i].hasObservation(), static_cast<int64_t>(i) < 8);
        }
    }
}

// A swing longer than a library keeps the body of is refused before any work, the gate not
// even asked for; the longest it keeps is tracked.
TEST(PoseDetector, RefusesASwingLongerThanALibraryKeepsBeforeAnyWork)
{
    MediaFixtures::TempFolder folder;
    const auto movie = slidingMovie(folder, 8);
    MediaJobGate gate;
    const PoseDetectorOptions options{.model = lightning, .gate = &gate};
    constexpr auto longest = SwingModel::RowCheck::longestTrackedFrameCount;
    {
        const auto held = gate.acquire();
        try {
            PoseDetector::detect(movie, "S", longest + 1, {}, {}, options);
            ADD_FAILURE() << "tracked";
        } catch (const PoseDetector::PoseError& e) {
            EXPECT_EQ(e, PoseDetector::PoseError::tooLong(longest + 1));
            EXPECT_EQ(std::string(e.what()),
                      "The swing is too long to track: it has 14401 frames, and a library keeps "
                      "the body of a swing of at most 14400 frames (a minute at 240 frames a "
                      "second).");
        }
    }
    const PoseTrack track = PoseDetector::detect(movie, "S", longest, {}, {}, options);
    EXPECT_EQ(track.frames.size(), static_cast<size_t>(longest));
    EXPECT_EQ(track.detectedFrameCount, 8);
}

TEST(PoseDetector, SeveralFramesInFlightGiveTheSameTrack)
{
    MediaFixtures::TempFolder folder;
    const auto movie = slidingMovie(folder, 8);
    MediaJobGate gate;
    const PoseTrack one = PoseDetector::detect(
        movie, "S", 8, {}, {}, {.model = lightning, .framesInFlight = 1, .gate = &gate});
    const PoseTrack four = PoseDetector::detect(
        movie, "S", 8, {}, {}, {.model = lightning, .framesInFlight = 4, .gate = &gate});
    EXPECT_EQ(one, four);
}

// The network runs below the window's thread: on a machine of two cores its threads would
// otherwise take the processors that the window and the threads Qt paints with wait for. Each
// progress report comes from a network thread, at any number of frames in flight.
TEST(PoseDetector, TheNetworkRunsBelowTheWindowsPriority)
{
    MediaFixtures::TempFolder folder;
    const auto movie = slidingMovie(folder, 4);
    MediaJobGate gate;
    const auto own = [] { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); };
    const int callers = own();
    for (int inFlight : {1, 2}) {
        SCOPED_TRACE(inFlight);
        std::mutex mutex;
        std::vector<int> niceness;
        const auto report = [&](double) {
            const int now = own();
            std::lock_guard lock(mutex);
            niceness.push_back(now);
        };
        PoseDetector::detect(movie, "S", 4, report, {},
                             {.model = lightning, .framesInFlight = inFlight, .gate = &gate});
        ASSERT_FALSE(niceness.empty());
        for (int n : niceness)
            EXPECT_GE(n, 10);
    }
    // The caller's own thread is left as it was.
    EXPECT_EQ(own(), callers);
}

TEST(PoseDetector, FailuresAndCancellationGiveTheGateBack)
{
    MediaFixtures::TempFolder folder;
    const auto sound =
        MediaFixtures::ffmpeg("-f lavfi -i sine=d=0.5 -c:a aac", folder / "sound.m4a");
    const auto movie = blackMovie(folder, 4);
    MediaJobGate gate;
    const PoseDetectorOptions options{.model = lightning, .gate = &gate};

    try {
        PoseDetector::detect(sound, "S", 4, {}, {}, options);
        ADD_FAILURE() << "no error";
    } catch (const PoseDetector::PoseError& e) {
        EXPECT_EQ(e, PoseDetector::PoseError::noVideoTrack());
    }
    EXPECT_THROW(PoseDetector::detect(folder / "missing.mp4", "S", 4, {}, {}, options),
                 FfmpegError);
    // A picture track in a coding nothing here decodes: the movie opens, its reading cannot
    // start.
    std::string bytes;
    {
        std::ifstream in(movie, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (size_t at = bytes.find("avc1"); at != std::string::npos; at = bytes.find("avc1", at))
        bytes.replace(at, 4, "zzz1");
    std::ofstream(folder / "undecodable.mp4", std::ios::binary) << bytes;
    try {
        PoseDetector::detect(folder / "undecodable.mp4", "S", 4, {}, {}, options);
        ADD_FAILURE() << "no error";
    } catch (const PoseDetector::PoseError& e) {
        EXPECT_EQ(e.kind(), PoseDetector::PoseError::Kind::readFailed);
        EXPECT_FALSE(e.detail().empty());
    }
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(PoseDetector::detect(movie, "S", 4, {}, stop.get_token(), options),
                 SwingModel::CancellationError);

    // Every one of them released the gate.
    finishes([&] { return gate.acquire(); });
}

TEST(PoseDetector, WaitsForTheGate)
{
    MediaFixtures::TempFolder folder;
    const auto movie = blackMovie(folder, 2);
    MediaJobGate gate;
    auto held = gate.acquire();
    std::atomic<bool> done = false;
    auto detection = std::async(std::launch::async, [&] {
        auto track =
            PoseDetector::detect(movie, "S", 2, {}, {}, {.model = lightning, .gate = &gate});
        done = true;
        return track;
    });
    EXPECT_EQ(detection.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_FALSE(done);
    held.release();
    EXPECT_EQ(finishes([&] { return detection.get(); }).frames.size(), 2u);
}

TEST(PoseDetector, JointsFollowTheScoresAndTheLetterbox)
{
    // A 400×200 picture in Lightning's 192 square: content 192×96 from y = 48.
    const Letterbox box = letterbox(cv::Mat(200, 400, CV_8UC3, cv::Scalar::all(0)), 192);
    MoveNetKeypoints keypoints;
    for (size_t i = 0; i < keypoints.size(); ++i)
        keypoints[i] = {0.5f, 0.25f, 0.1f};

    EXPECT_TRUE(PoseDetector::joints(keypoints, box).empty()) << "mean score 0.1";

    for (auto& k : keypoints)
        k.score = 0.3f;
    keypoints[5] = {0.25f, 0.75f, 0.9f}; // left shoulder
    keypoints[6] = {0.75f, 0.25f, 0.4f}; // right shoulder
    keypoints[16] = {0.99f, 0.5f, 0.3f}; // right ankle, in the bottom margin
    const auto joints = PoseDetector::joints(keypoints, box);
    ASSERT_EQ(joints.size(), 19u);
    // Square y 0.25 is 48 pixels, the content's top edge; 0.75 is its bottom edge.
    EXPECT_NEAR(joints.at(PoseJointName::leftShoulder).point.x, 0.75, 1e-9);
    EXPECT_NEAR(joints.at(PoseJointName::leftShoulder).point.y, 0.0, 1e-9);
    EXPECT_NEAR(joints.at(PoseJointName::rightShoulder).point.y, 1.0, 1e-9);
    EXPECT_NEAR(joints.at(PoseJointName::nose).point.y, 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(joints.at(PoseJointName::rightAnkle).point.y, 1.0);
    const PoseJoint neck = joints.at(PoseJointName::neck);
    EXPECT_NEAR(neck.point.x, 0.5, 1e-9);
    EXPECT_NEAR(neck.point.y, 0.5, 1e-9);
    EXPECT_FLOAT_EQ(static_cast<float>(neck.confidence), 0.4f);
    EXPECT_FLOAT_EQ(static_cast<float>(joints.at(PoseJointName::root).confidence), 0.3f);
}
