#include "SwingModel/MediaHolds.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using SwingModel::MediaHolds;

const fs::path media = "/library/Media";
const fs::path swing = media / "A1";

} // namespace

// A removal of a swing's folder waits for whatever holds it, something in it or a folder around
// it, however the path is written; a neighbour whose name only begins the same, or another
// library, holds nothing of it.
TEST(MediaHolds, AFolderIsHeldByItselfWhatIsInItAndWhatIsAroundIt)
{
    const struct {
        fs::path held;
        bool holdsTheSwing;
    } cases[] = {
        {swing / "proxy.mov", true},
        {swing, true},
        {swing / "", true},
        {media / "B2" / ".." / "A1" / "proxy.mov", true},
        {media, true},
        {"/library", true},
        {media / "A1.deleted", false},
        {media / "A12" / "proxy.mov", false},
        {media / "B2", false},
        {"/other/Media/A1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held.string());
        MediaHolds holds;
        bool removed = false;
        {
            const auto hold = holds.hold(c.held);
            EXPECT_EQ(holds.isHeld({swing}), c.holdsTheSwing);
            holds.whenLetGo({swing}, [&] { removed = true; });
            EXPECT_EQ(removed, !c.holdsTheSwing);
        }
        EXPECT_TRUE(removed);
        EXPECT_FALSE(holds.isHeld({swing}));
    }
}

// Waiting ends with the last holder, whichever order they let go in and whatever thread they let
// go on; a hold taken while the removal waits is waited for too, and a hold moved on is still
// the same one.
TEST(MediaHolds, TheWaitEndsWithTheLastHolderOnItsThread)
{
    MediaHolds holds;
    std::optional<MediaHolds::Hold> player(holds.hold(swing / "proxy.mov"));
    std::optional<MediaHolds::Hold> export_(holds.hold(media));
    std::thread::id calledOn;
    int calls = 0;
    holds.whenLetGo({swing}, [&] {
        ++calls;
        calledOn = std::this_thread::get_id();
    });
    std::optional<MediaHolds::Hold> sending(holds.hold(swing / "filmstrip.heic"));
    MediaHolds::Hold moved = std::move(*export_);
    export_.reset();
    player.reset();
    moved.release();
    EXPECT_EQ(calls, 0);
    std::thread([&] { sending.reset(); }).join();
    EXPECT_EQ(calls, 1);
    EXPECT_NE(calledOn, std::this_thread::get_id());
    moved.release();
    EXPECT_EQ(calls, 1);
}

// A removal that would move a folder asks only about the holders that find files in it by their
// names; one that removes it asks about every holder.
TEST(MediaHolds, ReadersByNameAreToldFromReadersOfAnOpenFile)
{
    MediaHolds holds;
    using Reading = MediaHolds::Reading;
    std::optional<MediaHolds::Hold> player(holds.hold(swing / "proxy.mov"));
    EXPECT_TRUE(holds.isHeld({swing}));
    EXPECT_TRUE(holds.isHeld({swing}, Reading::openFile));
    EXPECT_FALSE(holds.isHeld({swing}, Reading::byName));
    const auto export_ = holds.hold(media, Reading::byName);
    EXPECT_TRUE(holds.isHeld({swing}, Reading::byName));
    player.reset();
    EXPECT_FALSE(holds.isHeld({swing}, Reading::openFile));
    EXPECT_TRUE(holds.isHeld({swing}));
}
