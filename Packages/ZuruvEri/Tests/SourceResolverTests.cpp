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
        other = makeMovie(*folder / "other.mp4", 1.0, "64x48", "30000/1001", "libx265");
        std::ofstream(*folder / "notes.mov") << "not a movie";
    }
    static void TearDownTestSuite() { delete folder; }

    static SourceExpectation withFingerprint()
    {
        return {SourceFingerprinter::fingerprint(original), *FrameDuration::make(1001, 30000), 64,
                48, 20};
    }

    static inline TempFolder* folder = nullptr;
    static inline std::filesystem::path original;
    static inline std::filesystem::path other;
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
    EXPECT_EQ(SourceFingerprinter::fingerprint(original, properties), fingerprint);

    EXPECT_FALSE(SourceFingerprinter::fingerprint(*folder / "missing.mp4"));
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
    for (const Case& c : {Case{64, 48, 20, Outcome::original}, Case{48, 64, 20, Outcome::original},
                          Case{64, 48, 31, Outcome::proxyOriginalDiffers},
                          Case{100, 48, 20, Outcome::proxyOriginalDiffers}}) {
        const SourceExpectation legacy{std::nullopt, *FrameDuration::make(2002, 60000), c.width,
                                       c.height, c.required};
        EXPECT_EQ(SourceResolver::resolve({original}, proxy, legacy).outcome, c.expected)
            << c.width << "x" << c.height << " needing " << c.required;
    }
}
