/*
 * Pins down the fixed tables that the rest of the analysis relies on: the order, raw text, titles
 * and shaft requirement of the ten positions, and which arm leads for each handedness. Raw text is
 * checked in both directions, so a renamed value fails here before it can make stored data
 * unreadable.
 */
#include "AnalysisCore/Handedness.h"
#include "AnalysisCore/PPosition.h"
#include "SwingModel/JsonCoding.h"

#include <gtest/gtest.h>

using namespace AnalysisCore;
using N = PPositionName;

namespace {

TEST(PPositionName, RawValuesTitlesAndWhichNeedTheShaft)
{
    struct Case {
        N name;
        std::string_view raw, title;
        bool needsShaft;
    };
    // The rows follow the order of the enumeration, since the loop compares row i with case i as
    // well as checking its texts.
    const Case cases[] = {
        {N::p1, "p1", "Address", false},
        {N::p2, "p2", "Shaft parallel, back", true},
        {N::p3, "p3", "Lead arm parallel, back", false},
        {N::p4, "p4", "Top of backswing", false},
        {N::p5, "p5", "Lead arm parallel, down", false},
        {N::p6, "p6", "Shaft parallel, down", true},
        {N::p7, "p7", "Impact", false},
        {N::p8, "p8", "Shaft parallel, through", true},
        {N::p9, "p9", "Lead arm parallel, through", false},
        {N::p10, "p10", "Finish", false},
    };
    // A differing count stops the test before the loop can index past the end of the case list.
    ASSERT_EQ(SwingModel::allCases<N>().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(SwingModel::allCases<N>()[i], c.name);
        EXPECT_EQ(SwingModel::rawValue(c.name), c.raw);
        EXPECT_EQ(SwingModel::fromRaw<N>(c.raw), c.name);
        EXPECT_EQ(title(c.name), c.title);
        EXPECT_EQ(needsClubTracking(c.name), c.needsShaft);
    }
    // Parsing is exact: capitals, numbers outside 1 to 10, empty text and a leading space all give
    // no value.
    for (auto text : {"P1", "p0", "p11", "", " p1"})
        EXPECT_EQ(SwingModel::fromRaw<N>(text), std::nullopt) << text;

    // Frame 0 is a real frame, so availability must not be judged by the number being non-zero.
    EXPECT_TRUE(PPosition::found(N::p4, 0).isAvailable());
    EXPECT_FALSE(PPosition::missing(N::p4, PPosition::Reason::notFoundInThisSwing).isAvailable());
    EXPECT_EQ(SwingModel::rawValue(PPosition::Reason::notFoundInThisSwing), "notFoundInThisSwing");
}

TEST(Handedness, LeadArmIsTheLeftArmOfARightHandedGolfer)
{
    using J = SwingModel::PoseJointName;
    EXPECT_EQ(leadArm(Handedness::right), (Arm{J::leftShoulder, J::leftElbow, J::leftWrist}));
    EXPECT_EQ(trailArm(Handedness::right), (Arm{J::rightShoulder, J::rightElbow, J::rightWrist}));
    EXPECT_EQ(leadArm(Handedness::left), trailArm(Handedness::right));
    EXPECT_EQ(trailArm(Handedness::left), leadArm(Handedness::right));

    EXPECT_EQ(SwingModel::encodeJsonText(Handedness::left), "\"left\"");
    EXPECT_EQ(SwingModel::decodeJsonText<Handedness>("\"right\""), Handedness::right);
    // Unlike fromRaw, which returns nothing for unknown text, JSON decoding throws, and it is just
    // as strict about case.
    EXPECT_THROW(SwingModel::decodeJsonText<Handedness>("\"Right\""), SwingModel::DecodingError);
}

} // namespace
