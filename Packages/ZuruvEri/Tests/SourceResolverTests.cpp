/*
 * Checks how a stored description of a source video is matched against files on disk. One
 * suite-wide folder holds two small movies and a file that is no movie, made once and only read by
 * the tests. SourceFingerprinter and MediaProbe describe a file, and SourceResolver weighs such a
 * description against candidate paths, answering with the verified path or with the proxy and the
 * reason. The last test takes its movies from MediaFixtures instead and uses descriptions with
 * rounded frame durations.
 */
#include "MediaFixtures.h"

#include "ZuruvEri/MediaProbe.h"
#include "ZuruvEri/SourceFingerprinter.h"
#include "ZuruvEri/SourceResolver.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace ZuruvEri;
using namespace MediaFixtures;
using Outcome = SourceResolution::Outcome;
using SwingModel::FrameDuration;
using SwingModel::SourceExpectation;
using SwingModel::SourceFingerprint;

class SourceResolverTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new TempFolder;
        original = makeMovie(*folder / "original.mp4", 1.0, "64x48", "30000/1001");
        // Equals the original in length, picture size and rate and differs in codec, so the stored
        // fingerprint has to tell the two apart.
        other = makeMovie(*folder / "other.mp4", 1.0, "64x48", "30000/1001", "libx265");
        std::ofstream(*folder / "notes.mov") << "not a movie";
    }
    static void TearDownTestSuite() { delete folder; }

    // 1001/30000 s is one frame at the 30000/1001 rate the movie was made with, and the 20
    // required frames fit easily into its one second of about 30. The fingerprint is taken afresh
    // on each call, so the movie must exist by then.
    static SourceExpectation withFingerprint()
    {
        return {SourceFingerprinter::fingerprint(original), *FrameDuration::make(1001, 30000), 64,
                48, 20};
    }

    static inline TempFolder* folder = nullptr;
    static inline std::filesystem::path original;
    static inline std::filesystem::path other;
    // The tests never create this file, yet expect its path back, so falling back must not depend
    // on the proxy being readable.
    const std::filesystem::path proxy = "/library/Media/X/proxy.mov";
};

TEST_F(SourceResolverTest, FingerprintsFromSizeAndProbe)
{
    const auto fingerprint = SourceFingerprinter::fingerprint(original);
    ASSERT_TRUE(fingerprint);
    EXPECT_EQ(fingerprint->fileSize,
              static_cast<std::int64_t>(std::filesystem::file_size(original)));
    const MediaProperties properties = MediaProbe::probe(original);
    EXPECT_EQ(fingerprint->frameCount, properties.frameCount);
    EXPECT_EQ(fingerprint->naturalSize, properties.naturalSize);
    // Passing properties that were probed already must give the same result as letting the
    // fingerprinter probe for itself.
    EXPECT_EQ(SourceFingerprinter::fingerprint(original, properties), fingerprint);

    EXPECT_FALSE(SourceFingerprinter::fingerprint(*folder / "missing.mp4"));
    // The properties are valid here, so the refusal has to come from the file's size being
    // unavailable.
    EXPECT_FALSE(SourceFingerprinter::fingerprint(*folder / "missing.mp4", properties));
    EXPECT_FALSE(SourceFingerprinter::fingerprint(*folder / "notes.mov"));
    EXPECT_FALSE(SourceFingerprinter::fingerprint(folder->path())) << "a folder has no size";
}

TEST_F(SourceResolverTest, ChoosesTheFirstVerifiedCandidateElseTheProxyWithTheReason)
{
    const auto missing = *folder / "moved-away.mp4";
    const auto notes = *folder / "notes.mov";
    struct Case {
        std::string name;
        std::vector<std::filesystem::path> candidates;
        SourceResolution expected;
    };
    // A candidate that differs outweighs one that is missing: {other, missing} reports a differing
    // original although the last path tried does not exist.
    const std::vector<Case> cases = {
        {"none", {}, {proxy, Outcome::proxyOriginalMissing}},
        {"missing then verified", {missing, original}, {original, Outcome::original}},
        {"verified first wins", {original, original}, {original, Outcome::original}},
        {"different then missing", {other, missing}, {proxy, Outcome::proxyOriginalDiffers}},
        {"not a video counts as missing", {notes}, {proxy, Outcome::proxyOriginalMissing}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SourceResolution got =
            SourceResolver::resolve(c.candidates, proxy, withFingerprint());
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(got.isOriginal(), c.expected.outcome == Outcome::original);
    }
}

TEST_F(SourceResolverTest, WithoutAStoredFingerprintTimingLengthAndSizeDecide)
{
    // 2002/60000 is the same duration as 1001/30000; the stored size may be turned.
    struct Case {
        std::int64_t width, height, required;
        Outcome expected;
    };
    // The movie holds about 30 frames, so needing 20 passes and needing 31 does not. 48x64 is
    // 64x48 turned and passes; 100x48 fits neither way round.
    for (const Case& c : {Case{64, 48, 20, Outcome::original}, Case{48, 64, 20, Outcome::original},
                          Case{64, 48, 31, Outcome::proxyOriginalDiffers},
                          Case{100, 48, 20, Outcome::proxyOriginalDiffers}}) {
        const SourceExpectation legacy{std::nullopt, *FrameDuration::make(2002, 60000), c.width,
                                       c.height, c.required};
        EXPECT_EQ(SourceResolver::resolve({original}, proxy, legacy).outcome, c.expected)
            << c.width << "x" << c.height << " needing " << c.required;
    }
}

// A session stored before frame durations were exact holds its source's fingerprint, or its
// frame duration, as they were taken then (whole ticks of the average rate: 3/600 s for slow
// motion at 240 fps on 600, 1502/90000 s for 59.94 fps on 90000): the video is still found and
// verified by it, as by the fingerprint taken now, and another length still tells another video.
TEST_F(SourceResolverTest, WhatWasStoredUnderTheEarlierFrameRuleStillFindsItsVideo)
{
    struct Case {
        std::string name;
        std::filesystem::path movie;
        std::int64_t earlierCount;
        FrameDuration earlierDuration;
    };
    // At 600 ticks a second one frame of 240 fps lasts 2.5 ticks, kept as 3; at 90000 ticks one of
    // 59.94 fps lasts about 1501.5, kept as 1502. 3/600 s is a fifth longer than 1/240 s, so
    // comparing durations for equality would reject the right video.
    const Case cases[] = {
        {"240 fps on 600", slowMotionNumberedMovie(), 172, *FrameDuration::make(3, 600)},
        {"59.94 fps on 90000", ntscNumberedMovie(), 3700, *FrameDuration::make(1502, 90000)}};
    const auto natural = *SwingModel::DisplaySize::make(64, 32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto size = static_cast<std::int64_t>(std::filesystem::file_size(c.movie));
        // The file size is the real one; only the frame count and duration are the earlier values.
        const SourceFingerprint earlier{size, c.earlierCount, c.earlierDuration, natural};
        const auto resolved = [&](const SourceExpectation& expectation) {
            return SourceResolver::resolve({c.movie}, proxy, expectation).outcome;
        };
        EXPECT_EQ(resolved({earlier, c.earlierDuration, 64, 32, 150}), Outcome::original);
        EXPECT_EQ(
            resolved({SourceFingerprinter::fingerprint(c.movie), c.earlierDuration, 64, 32, 150}),
            Outcome::original);
        EXPECT_EQ(resolved({std::nullopt, c.earlierDuration, 64, 32, 150}), Outcome::original);
        // One frame more than the stored count, 173 or 3701, must already be refused, so the
        // allowance for rounded durations may not blur the length.
        SourceFingerprint longer = earlier;
        ++longer.frameCount;
        EXPECT_EQ(resolved({longer, c.earlierDuration, 64, 32, 150}),
                  Outcome::proxyOriginalDiffers);
    }
}
