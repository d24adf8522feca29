#include "AnalysisCore/FaultClipWindow.h"
#include "PositionTestSupport.h"

#include <gtest/gtest.h>

using namespace AnalysisCore;
using namespace PositionTestSupport;
using N = PPositionName;
using Range = FaultClipWindow::FrameRange;

namespace {

TEST(FaultClipWindow, RunsFromThePositionBeforeToTheOneAfterNarrowedAroundTheFault)
{
    const auto thirty = fd(1, 30);
    const auto swing = positionsAt({{N::p1, 10}, {N::p4, 60}, {N::p7, 80}});
    struct Case {
        N around;
        Range expected;
    };
    const Case cases[] = {
        {N::p4, {49, 71}}, // 10...80 narrowed to 23 frames centred on 60
        {N::p1, {0, 21}},  // -2...60 narrowed to -1...21, clamped at the first frame
        {N::p7, {69, 91}}, // 60...92 narrowed to 69...91
    };
    for (const auto& c : cases)
        EXPECT_EQ(FaultClipWindow::frames(c.around, swing, 120, thirty), c.expected)
            << SwingModel::rawValue(c.around);

    // A one-position swing of 10 frames: -7...17 narrows to -6...16, clamped to the swing.
    EXPECT_EQ(FaultClipWindow::frames(N::p4, positionsAt({{N::p4, 5}}), 10, thirty), (Range{0, 9}));
}

TEST(FaultClipWindow, FrameCountsComeFromTheFrameDuration)
{
    // 0.75 s is 22.5 frames at 30 per second (rounded up to 23) but 22.48 at 29.97.
    EXPECT_EQ(FaultClipWindow::narrow({0, 100}, 50, fd(1, 30)), (Range{39, 61}));
    EXPECT_EQ(FaultClipWindow::narrow({0, 100}, 50, fd(1001, 30000)), (Range{39, 60}));
    // A window that would start before the range is moved to its start, one past its end to its
    // end; a range already short enough is returned as it is.
    EXPECT_EQ(FaultClipWindow::narrow({45, 100}, 50, fd(1, 30)), (Range{45, 67}));
    EXPECT_EQ(FaultClipWindow::narrow({0, 55}, 50, fd(1, 30)), (Range{33, 55}));
    EXPECT_EQ(FaultClipWindow::narrow({-3, 19}, 50, fd(1, 30)), (Range{-3, 19}));
    // At one frame per second every length is bounded below: the maximum is still 2 frames.
    EXPECT_EQ(FaultClipWindow::narrow({0, 100}, 50, fd(1, 1)), (Range{49, 50}));
}

TEST(FaultClipWindow, ShortStretchesWidenToTheMinimumWhereTheSwingAllows)
{
    const auto thirty = fd(1, 30);
    const auto close = positionsAt({{N::p3, 40}, {N::p4, 42}, {N::p5, 44}});
    EXPECT_EQ(FaultClipWindow::frames(N::p4, close, 120, thirty), (Range{38, 46}));

    const auto tiny = positionsAt({{N::p3, 1}, {N::p4, 2}, {N::p5, 3}});
    EXPECT_EQ(FaultClipWindow::frames(N::p4, tiny, 5, thirty), (Range{0, 4}));

    // Positions on one frame keep their given order, so each sees the other as a neighbour.
    const auto shared = positionsAt({{N::p1, 30}, {N::p3, 30}});
    EXPECT_EQ(FaultClipWindow::frames(N::p1, shared, 120, thirty), (Range{18, 30}));
    EXPECT_EQ(FaultClipWindow::frames(N::p3, shared, 120, thirty), (Range{30, 42}));
}

TEST(FaultClipWindow, NothingToCutAround)
{
    const auto thirty = fd(1, 30);
    const auto swing = positionsAt({{N::p1, 10}, {N::p7, 80}});
    EXPECT_FALSE(FaultClipWindow::frames(N::p4, swing, 120, thirty)); // not found
    EXPECT_FALSE(FaultClipWindow::frames(N::p2, swing, 120, thirty)); // shaft position
    EXPECT_FALSE(FaultClipWindow::frames(N::p1, swing, 0, thirty));
    EXPECT_FALSE(FaultClipWindow::frames(N::p1, {}, 120, thirty));
    // A position past the end of the swing leaves no frames rather than a backwards range.
    EXPECT_FALSE(FaultClipWindow::frames(N::p7, positionsAt({{N::p7, 500}}), 120, thirty));
    // One outside on the other side still ends with a clamped window inside the swing.
    EXPECT_EQ(FaultClipWindow::frames(N::p7, positionsAt({{N::p7, 125}}), 120, thirty),
              (Range{114, 119}));
}

} // namespace
