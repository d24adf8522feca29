/*
 * Checks what ComparisonBuilder::side makes of a swing record, an optional session name and the
 * library environment. The fixture stores one swing, the tests add pose tracks and markers to the
 * same database, and each call to side then returns a new value to compare. Text, frame count and
 * video path follow from the record and session name passed in, while pose and positions depend on
 * what was stored before the call. Expected positions are computed with the same smoothing and
 * analysis calls rather than written out as numbers.
 */
#include "LibraryTestSupport.h"
#include "SwingFixture.h"

#include "AnalysisCore/PPositionDetection.h"
#include "AnalysisCore/PoseSmoothing.h"
#include "App/ComparisonBuilder.h"
#include "Persistence/PoseRepository.h"
#include "ZuruvEri/PoseDetector.h"

#include <gtest/gtest.h>

namespace {

using App::ComparisonBuilder::side;
using SwingModel::Club;

class ComparisonBuilderTest : public LibraryTest::LibraryFixture {
protected:
    // Initialised after the base fixture is constructed and before any test body runs. Tests edit
    // this copy without saving it, so the stored row keeps its first values.
    SwingModel::SwingRecord swing = addSwing(addSession("Range").id, 0, 0);

    void storePose(const std::string& model) const
    {
        auto track = SwingFixture::track(false);
        track.swingID = swing.id;
        track.modelIdentifier = model;
        Persistence::PoseRepository(environment->database()).save(track);
    }
    void mark(std::int64_t frame, const std::string& label) const
    {
        const auto now = Persistence::Timestamp::now();
        // A fresh id for each call lets one test keep several markers on the same swing.
        environment->markers().save(SwingModel::MarkerRecord(SwingModel::Uuid::random(), swing.id,
                                                             frame, label, now, now, std::nullopt));
    }
    // Smoothing has to come before the analysis here, because the result is compared for equality
    // with what side returns.
    static std::vector<AnalysisCore::PPosition> positionsAt(std::int64_t impact)
    {
        return AnalysisCore::PPositionDetection::analyse(
                   AnalysisCore::PoseSmoothing::medianOfThree(SwingFixture::track(false)), impact,
                   std::nullopt, AnalysisCore::PPositionDetection::standardSettings)
            .positions;
    }
};

TEST_F(ComparisonBuilderTest, TitleSubtitleAndVideoComeFromTheRecord)
{
    struct Case {
        std::optional<std::string> session;
        std::optional<Club> club;
        std::string subtitle;
    };
    // The ordinal counts from zero and the title from one, so 4 gives "Swing 5".
    swing.ordinal = 4;
    // A missing session drops the separator too, but an empty name counts as present and leaves "
    // · 7 iron".
    for (const auto& c :
         {Case{"Range", Club::sevenIron, "Range · 7 iron"}, Case{"Range", std::nullopt, "Range"},
          Case{std::nullopt, Club::sevenIron, "7 iron"}, Case{"", Club::sevenIron, " · 7 iron"},
          Case{std::nullopt, std::nullopt, ""}}) {
        swing.club = c.club;
        const auto s = side(swing, c.session, *environment);
        EXPECT_EQ(s.title, "Swing 5");
        EXPECT_EQ(s.subtitle, c.subtitle) << c.session.value_or("(no session)");
    }

    // Both ends are included: 219 - 100 + 1 = 120 frames.
    swing.sourceStartFrame = 100;
    swing.sourceEndFrame = 219;
    const auto s = side(swing, "Range", *environment);
    EXPECT_EQ(s.id, swing.id);
    EXPECT_EQ(s.frameCount, 120);
    EXPECT_DOUBLE_EQ(s.aspectRatio, 1920.0 / 1080.0);
    EXPECT_EQ(s.url, home.libraryRoot() / swing.proxyPath);
    EXPECT_EQ(s.frameDuration, swing.frameDuration);

    swing.proxyPath = "../../outside/proxy.mov";
    EXPECT_TRUE(side(swing, "Range", *environment).url.empty())
        << "a stored path that leaves the library is never opened";
}

TEST_F(ComparisonBuilderTest, PositionsNeedATrustedPoseAndTheFirstImpactMarker)
{
    // No track at all, then a track of another model: no pose, no positions.
    mark(SwingFixture::Moments::impact, "Impact");
    auto s = side(swing, "Range", *environment);
    EXPECT_FALSE(s.pose);
    EXPECT_TRUE(s.positions.empty());
    storePose("another.model.1");
    s = side(swing, "Range", *environment);
    EXPECT_FALSE(s.pose);
    EXPECT_TRUE(s.positions.empty());
    EXPECT_EQ(s.title, "Swing 1");

    storePose(ZuruvEri::PoseDetector::modelIdentifier);
    s = side(swing, "Range", *environment);
    // Stops the test here if there is no pose, since the next check dereferences it.
    ASSERT_TRUE(s.pose);
    EXPECT_EQ(s.pose->frames,
              AnalysisCore::PoseSmoothing::medianOfThree(SwingFixture::track(false)).frames);
    EXPECT_EQ(s.positions, positionsAt(SwingFixture::Moments::impact));
    EXPECT_TRUE(s.positions.at(6).frame) << "the fixture's impact is found";
}

TEST_F(ComparisonBuilderTest, OnlyAMarkerLabelledExactlyImpactCounts)
{
    storePose(ZuruvEri::PoseDetector::modelIdentifier);
    // This marker sits on the fixture's real impact frame, so only its lower-case label can leave
    // the positions empty.
    mark(SwingFixture::Moments::impact, "impact");
    auto s = side(swing, std::nullopt, *environment);
    EXPECT_TRUE(s.pose) << "the pose stays without an impact";
    EXPECT_TRUE(s.positions.empty());

    // Two impact markers: the earlier frame is the impact.
    mark(SwingFixture::Moments::impact + 12, "Impact");
    // Saved after the later marker, so taking the first one stored would give impact + 12 and
    // fail.
    mark(SwingFixture::Moments::impact - 4, "Impact");
    s = side(swing, std::nullopt, *environment);
    EXPECT_EQ(s.positions, positionsAt(SwingFixture::Moments::impact - 4));
}

TEST_F(ComparisonBuilderTest, AnUnreadableLibraryGivesABareSide)
{
    storePose(ZuruvEri::PoseDetector::modelIdentifier);
    mark(SwingFixture::Moments::impact, "Impact");
    // Dropped only after both saves, so the missing pose and positions come from failed reads, not
    // from absent data.
    sql("DROP TABLE marker; DROP TABLE pose_track;");
    const auto s = side(swing, "Range", *environment);
    EXPECT_FALSE(s.pose);
    EXPECT_TRUE(s.positions.empty());
    // The count still comes out because it is taken from the record in memory.
    EXPECT_EQ(s.frameCount, 60);
}

} // namespace
