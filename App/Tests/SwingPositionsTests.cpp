// Why a swing has no key position, as the coaching sheet and the key frames say it.
#include "App/SwingPositions.h"

#include "SwingFixture.h"

#include <gtest/gtest.h>

namespace {

using AnalysisCore::PPosition;
using AnalysisCore::PPositionName;
using App::SwingPositions::Absence;

// Several reasons can hold at once, and the order decides which is told: too long, then not
// tracked, then no body, then no impact marker, and last that no position was found.
TEST(SwingPositionsAbsence, TheReasonThatHoldsFirst)
{
    auto body = SwingFixture::track(false);
    auto nobody = body;
    for (auto& frame : nobody.frames)
        frame.joints.clear();
    // Cleared along with the joints, so that the track agrees with itself: it exists, but no frame
    // of it has a body.
    nobody.detectedFrameCount = 0;
    // Positions are listed here but all are missing, each with its own reason. That counts as none
    // found, just as an empty list would.
    const std::vector<PPosition> none = {
        PPosition::missing(PPositionName::p1, PPosition::Reason::notFoundInThisSwing),
        PPosition::missing(PPositionName::p3, PPosition::Reason::needsClubTracking)};
    // A single found position is enough for there to be no absence, even with p1 missing.
    const std::vector<PPosition> one = {
        PPosition::missing(PPositionName::p1, PPosition::Reason::notFoundInThisSwing),
        PPosition::found(PPositionName::p7, 300)};
    // The row "nobody found, before the marker" lacks a marker too, yet expects noBodyFound, which
    // fixes the order of those two. A missing track is the one reason that also looks at the
    // marker: it has separate values for marked and unmarked swings.
    const struct {
        const char* name;
        std::optional<SwingModel::PoseTrack> track;
        bool tooLong;
        std::optional<std::int64_t> impact;
        std::vector<PPosition> positions;
        std::optional<Absence> expected;
    } cases[] = {
        {"one position found", body, false, 300, one, std::nullopt},
        {"too long, whatever else", std::nullopt, true, std::nullopt, {}, Absence::tooLongToTrack},
        {"not tracked, marked", std::nullopt, false, 300, {}, Absence::notTracked},
        {"not tracked, nor marked",
         std::nullopt,
         false,
         std::nullopt,
         {},
         Absence::notTrackedNorMarked},
        {"nobody found, before the marker", nobody, false, std::nullopt, {}, Absence::noBodyFound},
        {"a body, no marker", body, false, std::nullopt, {}, Absence::noImpactMarker},
        {"a body and a marker, none found", body, false, 300, none, Absence::notFound},
    };
    for (const auto& c : cases)
        EXPECT_EQ(App::SwingPositions::absence(c.track, c.tooLong, c.impact, c.positions),
                  c.expected)
            << c.name;
}

TEST(SwingPositionsAbsence, EachSentenceSaysWhatHoldsThenWhatToDo)
{
    // The caller's own ending. It brings its comma but no full stop, because sentence() puts it
    // straight after the fact and closes the sentence itself.
    const std::string so = ", so there is nothing";
    const std::string detect = " Choose Detect Pose under Body pose to track it.";
    const std::string mark = " Scrub to the strike and choose Set impact marker here under Impact.";
    // Advice follows only where the golfer can act: track the body, set the marker, or both in
    // that order. Too long, no body and not found end after the fact.
    const std::pair<Absence, std::string> cases[] = {
        {Absence::tooLongToTrack, "This swing is too long to track, so there is nothing."},
        {Absence::notTracked,
         "The body has not been tracked in this swing yet, so there is nothing." + detect},
        {Absence::notTrackedNorMarked, "The body has not been tracked in this swing yet, and it "
                                       "has no impact marker, so there is nothing." +
                                           detect + mark},
        {Absence::noBodyFound, "No body was found in this swing, so there is nothing."},
        {Absence::noImpactMarker, "This swing has no impact marker, so there is nothing." + mark},
        {Absence::notFound, "None of the named positions was found in this swing's tracked body, "
                            "so there is nothing."},
    };
    for (const auto& [absence, expected] : cases)
        EXPECT_EQ(App::SwingPositions::sentence(absence, so), expected);
}

} // namespace
