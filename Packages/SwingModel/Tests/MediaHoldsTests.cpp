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

// A path holds what it names, however it is spelt: made absolute from the working folder and
// lexically normal, a link never followed. An empty path names nothing: taken as held it holds
// nothing, and a removal of it waits for nobody, not even a hold on the whole disk.
TEST(MediaHolds, APathHoldsWhatItNamesAndAnEmptyPathNothing)
{
    const fs::path here = fs::current_path();
    const struct {
        fs::path held;
        bool holdsTheSwing;
    } cases[] = {
        {"", false},
        {"/", true},
        {"/..", true},
        {"/../library/Media/A1", true},
        {"A1", false},
        {"Media/A1", false},
        {"library/Media/A1", false},
        {".", here.lexically_normal() == "/"},
        {swing.lexically_relative(here), true},
        {(swing / "proxy.mov").lexically_relative(here), true},
        {swing.lexically_relative(here) / ".." / "A12", false},
        {swing / ".." / "A12", false},
        {swing / "proxy.mov" / ".." / ".." / "B2", false},
        {media / "B2" / ".." / ".." / "Media" / "A1" / "", true},
        {swing / "..", true},
        {swing / "." / "", true},
        {"/library//Media///A1///", true},
        {media / "A1" / "link" / "..", true},
        {"/linked-library/Media/A1", false},
        {media / "link-to-A1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("held: \"" + c.held.string() + "\"");
        MediaHolds holds;
        bool removed = false;
        {
            const auto hold = holds.hold(c.held);
            EXPECT_EQ(holds.isHeld({swing}), c.holdsTheSwing);
            EXPECT_FALSE(holds.isHeld({""}));
            holds.whenLetGo({swing}, [&] { removed = true; });
            EXPECT_EQ(removed, !c.holdsTheSwing);
            bool nothingRemoved = false;
            holds.whenLetGo({""}, [&] { nothingRemoved = true; });
            EXPECT_TRUE(nothingRemoved);
        }
        EXPECT_TRUE(removed);
    }
}

// A removal names what it removes in any spelling too, and waits for whoever holds that.
TEST(MediaHolds, ARemovalWaitsForWhatItsPathNames)
{
    MediaHolds holds;
    const auto player = holds.hold(swing / "proxy.mov");
    for (const fs::path& removed :
         {fs::path(swing / ""), media / "B2" / ".." / "A1", fs::path("/library/./Media//A1/."),
          swing.lexically_relative(fs::current_path()), fs::path("/"), media / "A1" / ".."})
        EXPECT_TRUE(holds.isHeld({removed})) << removed;
    for (const fs::path& removed : {fs::path(""), fs::path("A1"), media / "A1" / ".." / "B2",
                                    media / "A12", fs::path("/linked-library/Media/A1")})
        EXPECT_FALSE(holds.isHeld({removed})) << removed;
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

// Whoever holds a swing's folder or a folder around it reaches the swing's files through the
// folder's name, however it reads the files it opens: moving the swing's folder would lose them
// for it. A holder of an open file in it reads on wherever the folder goes.
TEST(MediaHolds, AHolderOfAFolderAroundFindsWhatIsInItByName)
{
    using Reading = MediaHolds::Reading;
    const struct {
        fs::path held;
        Reading reading;
        bool movingDisturbs;
        bool removingDisturbs;
    } cases[] = {
        {media, Reading::openFile, true, true},
        {"/library/", Reading::openFile, true, true},
        {media, Reading::byName, true, true},
        {swing, Reading::byName, true, true},
        {swing / "proxy.mov", Reading::byName, true, true},
        {swing, Reading::openFile, true, true},
        {swing / "proxy.mov", Reading::openFile, false, true},
        {swing / "", Reading::openFile, true, true},
        {media / "B2" / ".." / "A1", Reading::openFile, true, true},
        {media / "B2", Reading::openFile, false, false},
        {"", Reading::openFile, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held.string());
        MediaHolds holds;
        const auto hold = holds.hold(c.held, c.reading);
        EXPECT_EQ(holds.isHeld({swing}, Reading::byName), c.movingDisturbs);
        EXPECT_EQ(holds.isHeld({swing}), c.removingDisturbs);
    }
}
