#include "AnalysisCore/ImpactDetection.h"
#include "AnalysisCore/ImpactRecovery.h"
#include "AnalysisCore/StreamingImpactDetection.h"
#include "AnalysisCore/SwingWindow.h"
#include "StrikePrinting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

using namespace AnalysisCore;

namespace {

// Blocks of 4 windows and a refractory of 3 windows at 1 ms per window.
const ImpactDetection::Settings small{3, 4, 3, 2, 0.5};
using Candidates = std::vector<ImpactCandidate>;

struct StreamCase {
    const char* name;
    std::vector<std::vector<double>> chunks;
    std::vector<Candidates> perAppend;
    Candidates fromFinish;
    Candidates oneShot;
};

TEST(StreamingImpactDetection, HoldsBackUnfinishedStrikesAndDiffersFromOneShotWhereExpected)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const StreamCase cases[] = {
        // The strike at window 6 is still rising when the second chunk ends.
        {"held until it falls",
         {{1, 1, 1, 1}, {1, 1, 5, 9}, {4, 1, 1, 1}},
         {{}, {}, {{6, 9}}},
         {},
         {{6, 9}}},
        // Fallen from its peak but not yet to the floor level: still held.
        {"held until the floor",
         {{1, 1, 1, 1}, {1, 1, 9, 5}, {1, 1, 1, 1}},
         {{}, {}, {{6, 9}}},
         {},
         {{6, 9}}},
        // Still loud when the stream ends: finish() reports it as the one-shot detector does.
        {"reported by finish", {{1, 1, 1, 1}, {1, 1, 5, 9}}, {{}, {}}, {{6, 9}}, {{6, 9}}},
        // When window 10 is examined the floor is 2 (the first block's median); the last
        // block's 1 arrives later, so the quiet strike is missed.
        {"floor not yet lowered",
         {{2, 2, 2, 2}, {0, 0, 0, 0}, {0, 0, 5, 0}, {1, 1, 1, 1}},
         {{}, {}, {}, {}},
         {},
         {{10, 5}}},
        // No complete block: nothing, though the partial block's median would serve.
        {"shorter than a block", {{1, 9, 1}}, {{}}, {}, {{1, 9}}},
        // Windows received before any block has a positive median are never examined.
        {"skipped while silent", {{0, 0, 0, 0, 9, 0}, {0, 0, 1, 1, 1, 1}}, {{}, {}}, {}, {{4, 9}}},
        // The first append records window 4 and stops at the rising window 11. When the last
        // block lowers the floor to 1, window 8 (after a silent block) is loud enough, so the
        // windows after the last recorded strike are examined again.
        {"re-examined after the floor falls",
         {{2, 2, 2, 2, 9, 0, 0, 0, 5, 0, 0, 20}, {0, 1, 1, 1}},
         {{{4, 4.5}}, {{8, 5}, {11, 20}}},
         {},
         {{4, 4.5}, {8, 5}, {11, 20}}},
        // A corrupt block whose median is not a number: the next block falls back on the floor.
        {"block median not a number",
         {{1, 1, 1, 1}, {nan, nan, nan, 1}, {1, 1, 7, 1}},
         {{}, {}, {{10, 7}}},
         {},
         {{10, 7}}},
        // Two strikes in one chunk, then one held across the chunk boundary.
        {"several per chunk",
         {{1, 1, 1, 1, 4, 2, 8, 9, 1, 1, 1, 1, 1, 1, 1, 1, 1, 7}, {7, 1, 1}},
         {{{4, 4}, {7, 9}}, {{17, 7}}},
         {},
         {{4, 4}, {7, 9}, {17, 7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamingImpactDetection detector(1, small);
        std::vector<double> whole;
        for (std::size_t k = 0; k < c.chunks.size(); ++k) {
            EXPECT_EQ(detector.append(c.chunks[k]), c.perAppend[k]) << "append " << k;
            whole.insert(whole.end(), c.chunks[k].begin(), c.chunks[k].end());
        }
        EXPECT_EQ(detector.windowsConsumed(), static_cast<std::int64_t>(whole.size()));
        EXPECT_EQ(detector.finish(), c.fromFinish);
        EXPECT_EQ(ImpactDetection::impacts(whole, 1, small), c.oneShot);
    }
}

TEST(StreamingImpactDetection, EndsAtFinishAndRefusesUnusableWindows)
{
    StreamingImpactDetection detector(1, small);
    EXPECT_TRUE(detector.append({}).empty());
    EXPECT_EQ(detector.windowsConsumed(), 0);
    EXPECT_TRUE(detector.append({1, 1, 1, 1, 1, 1, 5, 9}).empty());
    EXPECT_EQ(detector.finish(), (Candidates{{6, 9}}));
    EXPECT_TRUE(detector.finish().empty());
    EXPECT_TRUE(detector.append({1, 1, 1, 1, 1, 1, 5, 9, 1, 1}).empty());
    EXPECT_EQ(detector.windowsConsumed(), 8);

    for (double window : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        StreamingImpactDetection unusable(window, small);
        EXPECT_TRUE(unusable.append({1, 1, 1, 1, 1, 1, 5, 9, 1, 1}).empty());
        EXPECT_EQ(unusable.windowsConsumed(), 10);
        EXPECT_TRUE(unusable.finish().empty());
    }
}

/// A recording's envelope: background noise, stretches of silence and bursts of several
/// shapes (sharp, rising slowly, a click before the main burst, long rings).
std::vector<double> randomEnvelope(std::mt19937_64& random, std::size_t length, bool quietStart)
{
    std::uniform_real_distribution<double> noise(1, 2);
    std::vector<double> e;
    if (quietStart)
        e.assign(4, 1.0);
    while (e.size() < length) {
        switch (random() % 5) {
        case 0: // silence
            e.insert(e.end(), 1 + random() % 9, 0.0);
            break;
        case 1: { // a burst rising to its peak
            const double peak = 5 + static_cast<double>(random() % 40);
            for (int k = 1; k <= 1 + static_cast<int>(random() % 3); ++k)
                e.push_back(peak * k / 3);
            e.push_back(peak);
            for (double v = peak * 0.6; v > 3; v *= 0.5)
                e.push_back(v);
            break;
        }
        case 2: // a click, then the main burst
            e.insert(e.end(), {8, 4, 30, 28, 12});
            break;
        default:
            e.insert(e.end(), 1 + random() % 6, 0.0);
            for (std::size_t k = random() % 8; k > 0; --k)
                e.push_back(noise(random));
            break;
        }
    }
    e.resize(length);
    return e;
}

Candidates streamed(const std::vector<double>& envelope, std::mt19937_64& random,
                    std::size_t maxChunk)
{
    StreamingImpactDetection detector(1, small);
    Candidates out;
    for (std::size_t at = 0; at < envelope.size();) {
        const std::size_t size = std::min(random() % (maxChunk + 1), envelope.size() - at);
        const std::vector<double> chunk(envelope.begin() + static_cast<std::ptrdiff_t>(at),
                                        envelope.begin() + static_cast<std::ptrdiff_t>(at + size));
        const auto found = detector.append(chunk);
        out.insert(out.end(), found.begin(), found.end());
        at += size;
    }
    const auto rest = detector.finish();
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

TEST(StreamingImpactDetection, AnyChunkingGivesTheOneShotStrikesWhenTheFloorIsKnownEarly)
{
    // A quiet first block whose median is the smallest positive one: the floor is known from
    // the first block on, so chunking must not change a single strike.
    std::mt19937_64 random(2026);
    std::size_t strikes = 0;
    for (int round = 0; round < 400; ++round) {
        const auto envelope = randomEnvelope(random, 4 + random() % 160, true);
        const auto expected = ImpactDetection::impacts(envelope, 1, small);
        strikes += expected.size();
        for (std::size_t maxChunk : {1, 3, 7, 40})
            ASSERT_EQ(streamed(envelope, random, maxChunk), expected)
                << "round " << round << ", chunks up to " << maxChunk;
    }
    EXPECT_GT(strikes, 400u); // the envelopes do exercise the strike paths
}

TEST(StreamingImpactDetection, WholeEnvelopeAtOnceGivesTheOneShotStrikes)
{
    // Agreement holds when a complete block has a positive median and the partial last block
    // has no positive median below every complete one.
    std::mt19937_64 random(12);
    int compared = 0;
    for (int round = 0; round < 400; ++round) {
        const auto envelope = randomEnvelope(random, random() % 60, false);
        const auto blockMedians = ImpactDetection::medians(envelope, 4);
        const std::size_t complete = envelope.size() / 4;
        double completeMin = std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < complete; ++k)
            if (blockMedians[k] > 0)
                completeMin = std::min(completeMin, blockMedians[k]);
        const bool partialBelow = blockMedians.size() > complete && blockMedians.back() > 0 &&
                                  blockMedians.back() < completeMin;
        if (completeMin == std::numeric_limits<double>::infinity() || partialBelow)
            continue;
        ++compared;
        StreamingImpactDetection detector(1, small);
        auto found = detector.append(envelope);
        const auto rest = detector.finish();
        found.insert(found.end(), rest.begin(), rest.end());
        ASSERT_EQ(found, ImpactDetection::impacts(envelope, 1, small)) << "round " << round;
    }
    EXPECT_GT(compared, 200);
}

TEST(ImpactRecovery, LoudestMomentAndItsMargin)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::vector<double> envelope;
        std::int64_t separation;
        std::optional<ImpactRecovery::Recovered> expected;
    };
    const Case cases[] = {
        {{1, 5, 2, 4, 1}, 1, ImpactRecovery::Recovered{1, 1.25}},
        {{1, 5, 2, 4, 1}, 3, ImpactRecovery::Recovered{1, inf}},
        {{1, 5, 2, 4, 1}, 0, ImpactRecovery::Recovered{1, 1.25}},
        {{5, 1, 5}, 1, ImpactRecovery::Recovered{0, 1}}, // first of equals, the other outside
        {{0, 0, 0}, 1, std::nullopt},
        {{}, 1, std::nullopt},
        {{1, 5, 2}, -1, std::nullopt},
        {{2, 0, 0, 9}, std::numeric_limits<std::int64_t>::max(), ImpactRecovery::Recovered{3, inf}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImpactRecovery::loudestMoment(c.envelope, c.separation), c.expected);
}

TEST(SwingWindow, SecondsAroundAStrike)
{
    const auto window = SwingSegmentation::importWindow;
    EXPECT_EQ(SwingWindow::range(1500, 1, window), (SwingWindow::Seconds{0, 2.5}));
    EXPECT_EQ(SwingWindow::range(3000, 1, window), (SwingWindow::Seconds{1.5, 4.0}));
    EXPECT_EQ(SwingWindow::range(100, 2, window), (SwingWindow::Seconds{0, 1.2}));
}

} // namespace
