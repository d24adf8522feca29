#include "MediaFixtures.h"

#include "ZuruvEri/AudioEnvelopeReader.h"
#include "ZuruvEri/ImpactAnalyzer.h"
#include "ZuruvEri/ProbeError.h"

#include "SwingModel/Cancellation.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

using namespace ZuruvEri;
using namespace MediaFixtures;
using AnalysisCore::ImpactAtFrame;
using AnalysisCore::ProposedSwing;
using SwingModel::ClosedRange;
using SwingModel::FrameDuration;

namespace {

// What the import sheet passes: a threshold of 100 times the background, one-second blocks
// and refractory time, a floor of 5, an onset share of 0.5; 1.5 s before and 1.0 s after.
constexpr auto importSettings = AnalysisCore::ImpactDetection::recordingSettings;
constexpr auto importWindow = AnalysisCore::SwingSegmentation::importWindow;

/// A six-second, 30 fps movie whose sound holds the given strikes over faint noise.
std::filesystem::path strikeMovie(const TempFolder& folder, const std::string& name,
                                  const std::vector<Sound>& sounds,
                                  const std::string& audio = "-c:a pcm_s16le")
{
    return MediaFixtures::strikeMovie(folder / name, sounds, 6, audio);
}

class ImpactAnalysis : public ::testing::Test {
protected:
    TempFolder folder;
};

TEST_F(ImpactAnalysis, FindsEachStrikeOnItsFrameAndTellsBallFromMat)
{
    // At 30 fps: 0.35 s is frame 10, 1.65 s frame 49, 2.95 s frame 88, 5.45 s frame 163.
    const std::vector<Sound> sounds = {
        {Sound::ball, 0.35}, {Sound::mat, 1.65}, {Sound::ball, 2.95}, {Sound::ball, 5.45}};
    struct Case {
        const char* name;
        const char* audio;
    };
    // Uncompressed sound, and AAC as cameras and phones record it.
    const Case cases[] = {{"pcm.mov", "-c:a pcm_s16le"}, {"aac.mp4", "-c:a aac -b:a 192k"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto movie = strikeMovie(folder, c.name, sounds, c.audio);
        const auto result = ImpactAnalyzer::analyse(movie, importSettings, importWindow);
        EXPECT_EQ(result.frameCount, 180);
        EXPECT_FALSE(result.readableFrameCount);
        ASSERT_EQ(result.swings.size(), 4u);
        const auto& s = result.swings;
        EXPECT_EQ(s[0].impactFrame, 10);
        EXPECT_EQ(s[1].impactFrame, 49);
        EXPECT_EQ(s[2].impactFrame, 88);
        EXPECT_EQ(s[3].impactFrame, 163);
        EXPECT_EQ((std::vector<bool>{s[0].soundsLikeContact, s[1].soundsLikeContact,
                                     s[2].soundsLikeContact, s[3].soundsLikeContact}),
                  (std::vector<bool>{true, false, true, true}));
        // 1.5 s before and 1.0 s after, clamped to the recording and cut at the midpoints
        // between neighbours so that no two overlap.
        EXPECT_EQ(s[0].range, (ClosedRange<std::int64_t>{0, 29}));
        EXPECT_EQ(s[1].range, (ClosedRange<std::int64_t>{30, 68}));
        EXPECT_EQ(s[2].range, (ClosedRange<std::int64_t>{69, 118}));
        EXPECT_EQ(s[3].range, (ClosedRange<std::int64_t>{126, 179}));
        for (const auto& swing : s)
            EXPECT_GT(swing.strength, 100);
    }
}

TEST_F(ImpactAnalysis, NoStrikeGivesNoSwingsButTheFrameCount)
{
    const auto movie = strikeMovie(folder, "quiet.mov", {});
    const auto result = ImpactAnalyzer::analyse(movie, importSettings, importWindow);
    EXPECT_TRUE(result.swings.empty());
    EXPECT_EQ(result.frameCount, 180);
}

TEST_F(ImpactAnalysis, AFileCutShortIsHeardUpToWhereItEnds)
{
    // The header first, so the copy that lost its second half still says 180 frames.
    const std::vector<Sound> sounds = {{Sound::ball, 1.0}, {Sound::ball, 5.0}};
    for (const char* audio :
         {"-c:a pcm_s16le -movflags +faststart", "-c:a aac -b:a 192k -movflags +faststart"}) {
        SCOPED_TRACE(audio);
        const auto cut =
            firstHalfOf(strikeMovie(folder, "whole.mov", sounds, audio), folder / "cut.mov");
        const auto result = ImpactAnalyzer::analyse(cut, importSettings, importWindow);
        EXPECT_EQ(result.frameCount, 180);
        ASSERT_TRUE(result.readableFrameCount);
        EXPECT_GT(*result.readableFrameCount, 45);
        EXPECT_LT(*result.readableFrameCount, 135);
        // The strike before the cut is proposed, within what can be read.
        ASSERT_EQ(result.swings.size(), 1u);
        EXPECT_EQ(result.swings[0].impactFrame, 30);
        EXPECT_LT(result.swings[0].range.upperBound, *result.readableFrameCount);
    }
}

TEST_F(ImpactAnalysis, FailuresOfTheProbeAndTheReadsReachTheCaller)
{
    const auto silent = makeMovie(folder / "silent.mp4", 1, "64x48", "30");
    try {
        ImpactAnalyzer::analyse(silent, importSettings, importWindow);
        FAIL() << "analysed a movie without sound";
    } catch (const AudioEnvelopeReader::AudioError& e) {
        EXPECT_EQ(e, AudioEnvelopeReader::AudioError::noAudioTrack());
    }
    const auto sound = ffmpeg("-f lavfi -i sine=d=1 -c:a aac", folder / "sound.m4a");
    try {
        ImpactAnalyzer::analyse(sound, importSettings, importWindow);
        FAIL() << "analysed a file without video";
    } catch (const ProbeError& e) {
        EXPECT_EQ(e.kind(), ProbeError::Kind::noVideoTrack);
    }
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(ImpactAnalyzer::analyse(strikeMovie(folder, "one.mov", {{Sound::ball, 1}}),
                                         importSettings, importWindow, stop.get_token()),
                 SwingModel::CancellationError);
}

TEST(ImpactAnalyzerFrames, StrikesLandOnTheFrameHoldingTheirWindowsStart)
{
    std::vector<double> low(3000, 0.0), high(3000, 0.0);
    low[1505] = 2;
    high[1510] = 3;
    const AudioEnvelope strike{{}, 48000, 48};
    const AudioEnvelope lowEnvelope{low, 48000, 48}, highEnvelope{high, 48000, 48};
    const auto thirty = *FrameDuration::make(20, 600);
    const auto placed = ImpactAnalyzer::strikesOnFrames(
        {{1500, 120}, {1533, 200}, {1534, 150}, {std::numeric_limits<std::int64_t>::max() / 2, 9}},
        strike, lowEnvelope, highEnvelope, thirty);
    // 1.5 s is frame 45; 1.533 s × 30 = 45.99 truncates to 45; 1.534 s is frame 46. The last
    // strike's time overflows and is dropped.
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed[0], (ImpactAtFrame{45, 120, 1.5}));
    EXPECT_EQ(placed[1].frame, 45);
    EXPECT_EQ(placed[2].frame, 46);
    EXPECT_EQ(placed[2].strength, 150);

    // NTSC timing: window 1001 of 1 ms starts at 1.001 s, the very start of frame 30.
    const auto ntsc = *FrameDuration::make(1001, 30000);
    EXPECT_EQ(ImpactAnalyzer::strikesOnFrames({{1001, 1}, {1000, 1}}, strike, lowEnvelope,
                                              highEnvelope, ntsc)[0]
                  .frame,
              30);
    EXPECT_EQ(
        ImpactAnalyzer::strikesOnFrames({{1000, 1}}, strike, lowEnvelope, highEnvelope, ntsc)[0]
            .frame,
        29);
}

} // namespace
