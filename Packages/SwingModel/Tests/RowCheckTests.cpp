#include "RowExtremes.h"

#include "SwingModel/RowCheck.h"

#include <gtest/gtest.h>

using namespace SwingModel;
using RowExtremes::Rows;

namespace {

std::optional<std::string> firstRefusal(const Rows& r)
{
    for (auto refused :
         {RowCheck::refusal(r.session), RowCheck::refusal(r.swing), RowCheck::refusal(r.otherSwing),
          RowCheck::refusal(r.marker), RowCheck::refusal(r.shaft)})
        if (refused)
            return refused;
    return std::nullopt;
}

} // namespace

TEST(RowCheck, RefusesEachExtremeWithItsReason)
{
    EXPECT_EQ(firstRefusal(RowExtremes::soundRows()), std::nullopt);
    for (const auto& c : RowExtremes::cases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(firstRefusal(RowExtremes::rowsOf(c)), c.refusal);
    }
}

// The limits themselves are a recording's and a swing's own: the last frame any recording can
// hold, a swing's last frame as its impact, and the largest counter pass.
TEST(RowCheck, AcceptsRowsAtTheEdgesOfWhatARecordingHolds)
{
    constexpr auto last = RowCheck::maximumFrameCount - 1;
    const std::vector<std::pair<const char*, std::function<void(Rows&)>>> edges = {
        {"a swing of every frame a recording holds",
         [](Rows& r) {
             r.swing.sourceStartFrame = 0;
             r.swing.sourceEndFrame = last;
         }},
        {"a one-frame swing at the last frame",
         [](Rows& r) {
             r.swing.sourceStartFrame = r.swing.sourceEndFrame = last;
             r.swing.impactDetectedFrame = 0;
         }},
        {"an impact on the swing's last frame", [](Rows& r) { r.swing.impactDetectedFrame = 99; }},
        {"no impact, proxy or filmstrip",
         [](Rows& r) {
             r.swing.impactDetectedFrame = std::nullopt;
             r.swing.proxyPath = "";
             r.swing.filmstripPath = std::nullopt;
         }},
        {"a marker and a shaft at the last frame",
         [](Rows& r) {
             r.marker.frame = last;
             r.shaft.placement.frame = last;
             r.shaft.id = ShaftPlacementRecord::identity(r.shaft.swingID, last);
         }},
        {"the largest counter on a deleted row",
         [](Rows& r) {
             r.marker.revision->counter = RowCheck::maximumRevisionCounter;
             r.marker.deletedAt = RowExtremes::stamp;
         }},
        {"rows without revisions",
         [](Rows& r) {
             r.session.revision = r.swing.revision = r.marker.revision = r.shaft.revision =
                 std::nullopt;
         }},
    };
    for (const auto& [what, change] : edges) {
        SCOPED_TRACE(what);
        auto rows = RowExtremes::soundRows();
        change(rows);
        EXPECT_EQ(firstRefusal(rows), std::nullopt);
    }
}
