/*
 * Runs the reader over generated recordings and checks which numbers it gives to which swing. A
 * monitor shows a shot's numbers after the strike, so they are read from the clip of the next
 * swing in the session; the last swing has no such clip and is looked up in the full recording, 12
 * s after its strike. read returns pairs of a swing and its fresh data, without the typed
 * corrections. merged then joins that data with the row as it was at the start and as it is now. A
 * swing that cannot be attributed gets a reason instead of readings.
 */
#include "App/ShotDataReader.h"
#include "App/SourceBookmark.h"

#include "AnalysisFixtures.h"
#include "FfprobeFixture.h"

#include "ZuruvEri/SourceFingerprinter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stop_token>

using namespace AnalysisTest;
using SwingModel::ShotData;
using SwingModel::ShotReading;
using Reason = ShotData::Attribution::Reason;
using testing::ElementsAre;

namespace {

/// Two swings of one recording: A's numbers are on screen at the start of B's clip, B's in
/// the recording 12 s after B's strike (the recording's second shot, from 16 s on).
class ShotDataReaderTest : public testing::Test {
protected:
    // Both clips show the first shot, which is right for A, read on B's clip, and would be wrong
    // for B, so a mix-up of clips shows in the values. A failed assertion here skips the test
    // body.
    void SetUp() override
    {
        placeProxy(library.path(), a, clipShowingFirstShot());
        placeProxy(library.path(), b, clipShowingFirstShot());
        theSession.sourceFingerprint = ZuruvEri::SourceFingerprinter::fingerprint(recording);
        ASSERT_TRUE(theSession.sourceFingerprint);
    }

    static std::filesystem::path clipShowingFirstShot()
    {
        return screenRecording({ZuruvEriTest::screenShots()[0]}, 3, 3);
    }

    // swings are the ones to read, while all is the session's list in which the next swing is
    // looked up. A null progress pointer drops the reports.
    std::vector<std::pair<SwingModel::SwingRecord, ShotData>>
    read(const std::vector<SwingModel::SwingRecord>& swings,
         const std::vector<SwingModel::SwingRecord>& all, std::vector<std::int64_t>* progress = {},
         std::stop_token stop = {})
    {
        return App::ShotDataReader::read(
            swings, all, screenProfile(), theSession, library.path(),
            [&](std::int64_t done) {
                if (progress)
                    progress->push_back(done);
            },
            stop);
    }

    MediaFixtures::TempFolder library;
    // Has to stand before theSession, which takes its path when it is built. The screen changes to
    // the second shot at 16 s, frame 480, and the file runs to 32 s, so it still covers the 29 s
    // at which B's numbers are read.
    std::filesystem::path recording =
        screenRecording({ZuruvEriTest::screenShots()[0], ZuruvEriTest::screenShots()[1]}, 16, 32);
    SwingModel::SessionRecord theSession = session("S", recording.string());
    // A covers frames 0 to 74 of the recording and B 450 to 539. The last number is the strike,
    // counted from the swing's own start: B's 60 is frame 510 of the recording.
    SwingModel::SwingRecord a = swing("A", "S", 0, 0, 74, 45);
    SwingModel::SwingRecord b = swing("B", "S", 1, 450, 539, 60);
};

// Keeps the order of the readings, so a comparison checks the order as well as the values.
std::vector<std::pair<std::string, std::optional<double>>> values(const ShotData& data)
{
    std::vector<std::pair<std::string, std::optional<double>>> out;
    for (const auto& r : data.readings)
        out.emplace_back(r.fieldID, r.value);
    return out;
}

// The raw text is cut to a whole number, so 3000 becomes "3000"; a fraction would be kept in value
// alone.
ShotReading correction(const std::string& fieldID, double value)
{
    ShotReading r;
    r.fieldID = fieldID;
    r.fieldName = "Typed";
    r.rawString = std::to_string(static_cast<int>(value));
    r.value = value;
    r.confidence = 1;
    r.state = ShotReading::State::corrected;
    return r;
}

} // namespace

TEST_F(ShotDataReaderTest, ReadsEachSwingOnTheNextClipAndTheLastInTheRecording)
{
    std::vector<std::int64_t> progress;
    const auto pairs = read({a, b}, {a, b}, &progress);

    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].first, a);
    const auto& first = pairs[0].second;
    EXPECT_EQ(first.attribution, ShotData::Attribution::fromNextSwing());
    EXPECT_EQ(first.sourceSwingID, "B");
    // Counted in B's clip, whose first frame is 0 although it is frame 450 of the recording.
    EXPECT_EQ(first.sourceFrame, 0);
    EXPECT_THAT(values(first), ElementsAre(std::pair{std::string("F-SPEED"), 152.3},
                                           std::pair{std::string("F-SPIN"), 2650.0},
                                           std::pair{std::string("F-OFFLINE"), 12.0}));
    for (const auto& r : first.readings)
        EXPECT_EQ(r.state, ShotReading::State::read) << r.fieldID;
    EXPECT_EQ(first.readings[2].suffix, "R");

    EXPECT_EQ(pairs[1].first, b);
    const auto& last = pairs[1].second;
    EXPECT_EQ(last.attribution, ShotData::Attribution::fromSource());
    EXPECT_EQ(last.sourceSwingID, std::nullopt);
    // B's start, its strike within the clip and 12 s at 30 frames a second add up to frame 870, or
    // 29 s.
    EXPECT_EQ(last.sourceFrame, 450 + 60 + 360); // counted in the recording
    EXPECT_THAT(values(last), ElementsAre(std::pair{std::string("F-SPEED"), 148.9},
                                          std::pair{std::string("F-SPIN"), 3120.0},
                                          std::pair{std::string("F-OFFLINE"), -8.0}));

    // 0 comes before the first swing, and the last report equals the number of swings asked for.
    EXPECT_THAT(progress, ElementsAre(0, 1, 2));
}

// A recording coded with open groups of pictures: the first frame read, 870, is one of the
// leading pictures of key frame 872 (shown before it, decoded after it from the group before).
TEST_F(ShotDataReaderTest, ReadsARecordingCodedWithOpenGroups)
{
    // keyint=872 puts the second key frame at 872, and scenecut=0 stops the encoder from adding
    // one where the screen changes at 16 s. bframes=3 with b-adapt=0 fixes runs of three B-frames,
    // so 869 to 871 lie right before the key frame, and open_gop=1 lets them refer to it.
    recording =
        screenRecording({ZuruvEriTest::screenShots()[0], ZuruvEriTest::screenShots()[1]}, 16, 32,
                        "-c:v libx264 -preset veryfast -crf 16 -pix_fmt yuv420p -x264-params "
                        "open_gop=1:keyint=872:scenecut=0:bframes=3:b-adapt=0");
    // ffprobe lists the packets in the order they are stored, which is decode order, while
    // pts_time says when each is shown. The position in this list and the frame number in it can
    // therefore be compared.
    std::vector<std::int64_t> decodeOrder;
    std::optional<std::size_t> key;
    const auto probed =
        MediaFixtures::probe(recording, "packet=pts_time,flags", "-select_streams v");
    for (const auto& packet : probed["packets"]) {
        // Not std::stod, which follows the locale the application sets.
        const auto time = packet["pts_time"].get<std::string>();
        double seconds = 0;
        std::from_chars(time.data(), time.data() + time.size(), seconds);
        // Rounding absorbs the cut decimals: frame 872 is shown at 29.066667 s, and 30 times that
        // is 872.00001.
        decodeOrder.push_back(std::llround(seconds * 30));
        if (decodeOrder.back() == 872 && packet["flags"].get<std::string>().front() == 'K')
            key = decodeOrder.size() - 1;
    }
    // These assertions check the premise of the test. With the key frame elsewhere, the read below
    // could succeed without meeting a leading picture.
    ASSERT_TRUE(key);
    // Decoded after its key frame.
    ASSERT_GT(std::find(decodeOrder.begin(), decodeOrder.end(), 870) - decodeOrder.begin(),
              static_cast<std::ptrdiff_t>(*key));

    // The recording has been replaced, so the path and fingerprint set up for the earlier one no
    // longer belong to it.
    theSession = session("S", recording.string());
    theSession.sourceFingerprint = ZuruvEri::SourceFingerprinter::fingerprint(recording);
    const auto pairs = read({b}, {a, b});
    ASSERT_EQ(pairs.size(), 1u);
    const auto& last = pairs[0].second;
    EXPECT_EQ(last.attribution, ShotData::Attribution::fromSource());
    EXPECT_EQ(last.sourceFrame, 870);
    EXPECT_THAT(values(last), ElementsAre(std::pair{std::string("F-SPEED"), 148.9},
                                          std::pair{std::string("F-SPIN"), 3120.0},
                                          std::pair{std::string("F-OFFLINE"), -8.0}));
}

TEST_F(ShotDataReaderTest, TypedCorrectionsSurviveEveryOutcome)
{
    // The typed 3000 differs from the 2650 on the clip, so the values show which of them was kept.
    const ShotData stored{
        {correction("F-SPIN", 3000)}, "B", 0, ShotData::Attribution::fromNextSwing()};
    struct Case {
        const char* name;
        std::function<void(SwingModel::SwingRecord&, SwingModel::SwingRecord&)> arrange;
        ShotData::Attribution attribution;
        std::vector<std::pair<std::string, std::optional<double>>> values;
    };
    // "read failed" has to stay last, because it deletes B's clip and the first case needs it. Its
    // attribution is still the next swing: where to look was known, but no readings came of it. A
    // strike that was not a contact gets a reason instead.
    const std::vector<Case> cases = {
        {"read",
         [](auto&, auto&) {},
         ShotData::Attribution::fromNextSwing(),
         {{"F-SPIN", 3000.0}, {"F-SPEED", 152.3}, {"F-OFFLINE", 12.0}}},
        {"not attributed",
         [](auto& a, auto&) { a.impactSoundsLikeContact = false; },
         ShotData::Attribution::none(Reason::notAContact),
         {{"F-SPIN", 3000.0}}},
        {"read failed",
         [this](auto&, auto& b) { std::filesystem::remove(library.path() / b.proxyPath); },
         ShotData::Attribution::fromNextSwing(),
         {{"F-SPIN", 3000.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies, so what one case changes in the records does not reach the next.
        auto first = a;
        auto next = b;
        first.shotData = stored;
        c.arrange(first, next);
        const auto pairs = read({first}, {first, next});
        ASSERT_EQ(pairs.size(), 1u);
        // The reader gives what it read; its callers write it into the row as stored then.
        for (const auto& r : pairs[0].second.readings)
            EXPECT_NE(r.state, ShotReading::State::corrected);
        // Passing the same data as start and now says that nothing changed while the read ran.
        const auto written =
            App::ShotDataReader::merged(first.shotData, first.shotData, pairs[0].second);
        EXPECT_EQ(written.attribution, c.attribution);
        // In the first case the fresh 2650 for F-SPIN gives way to the typed 3000, which moves to
        // the front.
        EXPECT_EQ(values(written), c.values);
        EXPECT_EQ(written.readings[0], correction("F-SPIN", 3000));
    }
}

// A read merges into the row as stored when it writes, measured against the row as it was when
// the read began: what changed in between is the user's (or another writer's) and stays.
TEST(ShotDataReaderMerge, WhatChangedWhileTheReadRanStaysAsItIsStored)
{
    // Starts as a correction and is turned into a plain reading, so both kinds share one way of
    // being built and differ in their state.
    const auto read = [](const std::string& fieldID, double value) {
        auto r = correction(fieldID, value);
        r.fieldName = fieldID;
        r.confidence = 0.9;
        r.state = ShotReading::State::read;
        return r;
    };
    // Manual and without a source, unlike fresh, so the last checks show that the merged data
    // takes its origin from the read and not from the row.
    const auto data = [](std::vector<ShotReading> readings) {
        return ShotData{std::move(readings), std::nullopt, std::nullopt,
                        ShotData::Attribution::manual()};
    };
    const ShotData fresh{{read("F-SPEED", 152.3), read("F-CARRY", 245.8), read("F-SPIN", 2650)},
                         "B",
                         0,
                         ShotData::Attribution::fromNextSwing()};
    struct Case {
        const char* name;
        std::optional<ShotData> atStart;
        std::optional<ShotData> now;
        std::vector<std::pair<std::string, std::optional<double>>> values;
    };
    // Each field is judged by comparing the row at the start with the row now. F-SPEED at 140 in
    // both is untouched and becomes 152.3; at 140 and then 141 it was changed and stays 141.
    // F-CARRY typed at the start and gone now keeps the fresh 245.8 out. Corrections lead, then
    // come the fields in the order of the read, then what another writer added, such as F-LAUNCH.
    const std::vector<Case> cases = {
        {"nothing stored",
         std::nullopt,
         std::nullopt,
         {{"F-SPEED", 152.3}, {"F-CARRY", 245.8}, {"F-SPIN", 2650.0}}},
        {"untouched: corrections first, old readings replaced",
         data({read("F-SPEED", 140), correction("F-SPIN", 3000)}),
         data({read("F-SPEED", 140), correction("F-SPIN", 3000)}),
         {{"F-SPIN", 3000.0}, {"F-SPEED", 152.3}, {"F-CARRY", 245.8}}},
        {"a correction cleared meanwhile stays cleared",
         data({correction("F-CARRY", 199), read("F-SPEED", 140)}),
         data({read("F-SPEED", 140)}),
         {{"F-SPEED", 152.3}, {"F-SPIN", 2650.0}}},
        {"a correction changed meanwhile keeps its new value",
         data({correction("F-CARRY", 199)}),
         data({correction("F-CARRY", 201)}),
         {{"F-CARRY", 201.0}, {"F-SPEED", 152.3}, {"F-SPIN", 2650.0}}},
        {"a correction typed meanwhile stays",
         std::nullopt,
         data({correction("F-SPIN", 3100)}),
         {{"F-SPIN", 3100.0}, {"F-SPEED", 152.3}, {"F-CARRY", 245.8}}},
        {"a reading stored meanwhile by another writer stays",
         data({read("F-SPEED", 140)}),
         data({read("F-SPEED", 141), read("F-LAUNCH", 12)}),
         {{"F-SPEED", 141.0}, {"F-CARRY", 245.8}, {"F-SPIN", 2650.0}, {"F-LAUNCH", 12.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto written = App::ShotDataReader::merged(c.atStart, c.now, fresh);
        EXPECT_EQ(values(written), c.values);
        EXPECT_EQ(written.attribution, ShotData::Attribution::fromNextSwing());
        EXPECT_EQ(written.sourceSwingID, "B");
    }
}

TEST_F(ShotDataReaderTest, ALastSwingWithoutItsRecordingOrPastItsEndHasAReason)
{
    // Ends at 20 s: B's numbers would settle at 29 s.
    const auto shortRecording = screenRecording({ZuruvEriTest::screenShots()[0]}, 20, 20);
    // B ends at frame 539 and its numbers are due at 870. The 3 s clip has 90 frames and does not
    // even reach the swing, so it counts as unavailable. The 20 s recording has 600, which covers
    // the swing but not the numbers, so they are not settled yet. The extreme frames guard the
    // arithmetic: adding to the largest value, or taking the smallest from it, overflows a signed
    // 64-bit integer, which is undefined.
    struct Case {
        const char* name;
        std::string sourcePath;
        std::optional<std::int64_t> strike;
        Reason reason;
        // The defaults are B's own frames, so a case names them when it needs others.
        std::int64_t start = 450;
        std::int64_t end = 539;
    } cases[] = {
        {"missing", (library.path() / "gone.mov").string(), 60, Reason::sourceUnavailable},
        {"another video", clipShowingFirstShot().string(), 60, Reason::sourceUnavailable},
        {"ends too soon", shortRecording.string(), 60, Reason::notSettledYet},
        // The recording has no sound track, so no strike was heard; whether it is here or not,
        // nothing places the numbers in it.
        {"no strike heard", recording.string(), std::nullopt, Reason::noImpactKnown},
        {"no strike heard, recording missing", (library.path() / "gone.mov").string(), std::nullopt,
         Reason::noImpactKnown},
        // A row from a phone or a damaged library: no recording reaches its last frame.
        {"ends on the largest frame there is", recording.string(), 60, Reason::sourceUnavailable,
         450, std::numeric_limits<std::int64_t>::max()},
        {"spans the whole range", recording.string(), 60, Reason::sourceUnavailable,
         std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        theSession = session("S", c.sourcePath);
        auto last = b;
        last.sourceStartFrame = c.start;
        last.sourceEndFrame = c.end;
        last.impactDetectedFrame = c.strike;
        // Without a strike the contact flag is unknown, not false. False would say that a sound
        // was judged and was no contact, which has a different reason.
        last.impactSoundsLikeContact = c.strike ? std::optional(true) : std::nullopt;
        const auto pairs = read({last}, {a, last});
        ASSERT_EQ(pairs.size(), 1u);
        // Compares the whole record, so a leftover reading or source would fail as well as a wrong
        // reason.
        EXPECT_EQ(pairs[0].second, ShotData::unattributed(c.reason));
    }
}

TEST_F(ShotDataReaderTest, SwingsOfAnotherShapeOrOutsideTheSessionGetNoPair)
{
    // portrait belongs to the session but is 270 by 480, upright where the profile's screen is
    // wide. stranger is missing from the second list passed to read.
    const auto portrait = swing("P", "S", 2, 900, 960, 30, true, 270, 480);
    const auto stranger = swing("X", "S", 3, 1000, 1060, 30);
    std::vector<std::int64_t> progress;
    const auto pairs = read({portrait, stranger}, {a, b, portrait}, &progress);
    EXPECT_TRUE(pairs.empty());
    // Swings without a pair still count as done, so the progress reaches its total. Callers must
    // match results by the swing in each pair and not by position.
    EXPECT_THAT(progress, ElementsAre(0, 1, 2));

    progress.clear();
    EXPECT_TRUE(read({}, {a, b}, &progress).empty());
    // With no swings the first and the final report are the same single 0.
    EXPECT_THAT(progress, ElementsAre(0));
}

TEST_F(ShotDataReaderTest, AStopBeforeASwingReturnsThePairsMadeSoFar)
{
    // A swing that was no contact gets a pair with a reason and no readings, so the number of
    // pairs here depends on the stop and not on what a clip shows.
    auto noContact = a;
    noContact.impactSoundsLikeContact = false;
    std::stop_source stop;
    std::vector<std::int64_t> progress;
    const auto pairs = App::ShotDataReader::read(
        std::vector(5, noContact), {noContact, b}, screenProfile(), theSession, library.path(),
        [&](std::int64_t done) {
            progress.push_back(done);
            if (done == 1)
                stop.request_stop();
        },
        stop.get_token());
    // The stop is requested in the report of 1, when the first swing is done. The second is still
    // finished, which makes two pairs, and the third is not begun. The closing report gives 5, the
    // number asked for, so it does not tell how many were read.
    EXPECT_EQ(pairs.size(), 2u);
    EXPECT_THAT(progress, ElementsAre(0, 1, 5));
}

TEST_F(ShotDataReaderTest, ARenamedRecordingIsFoundThroughItsBookmark)
{
    // Works on a copy, so the rename leaves the fixture's recording where it is. The content is
    // the same, and so the fingerprint taken from the original still fits.
    const auto copy = library.path() / "range.mov";
    std::filesystem::copy_file(recording, copy);
    const auto fingerprint = theSession.sourceFingerprint;
    // The bookmark has to be made before the rename, while the file is at the path it is made
    // from. The session then keeps the old path, where nothing is left, and the readings below
    // show that the bookmark led to the new name.
    theSession = session("S", copy.string(), App::SourceBookmark::make(copy));
    theSession.sourceFingerprint = fingerprint;
    std::filesystem::rename(copy, library.path() / "range day.mov");

    const auto pairs = read({b}, {a, b});
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].second.attribution, ShotData::Attribution::fromSource());
    EXPECT_EQ(pairs[0].second.readings.size(), 3u);
}
