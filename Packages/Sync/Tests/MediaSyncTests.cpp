/*
 * Exercises MediaSync on real files in temporary folders, from path checks to whole transfers. The
 * path tests pin down which relative names resolve inside a library root and which of those may be
 * written. The transfer tests send small bodies through receive(), or through beginReceive(),
 * write() and finish() in that order, then look at the disk for what was stored, replaced or
 * cleaned up. Two further tests cover which proxies a library still lacks and how files are copied
 * straight from another library's folder.
 */
#include "Sync/MediaSync.h"

#include "SyncTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace Sync;
using SyncTest::swingA;
using SyncTest::swingB;
using Error = MediaSync::TransferError;
namespace fs = std::filesystem;

namespace {

Bytes bytes(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

std::string read(const fs::path& p)
{
    return PersistenceTest::readFile(p);
}

// Hands back the error that `f` throws, so a test can compare its case and path and not just its
// type.
template <class F> Error transferErrorOf(F&& f)
{
    return SyncTest::errorOf<Error>(f, Error::sourceMissing("none"));
}

// Relative to the library root, as the paths given to MediaSync are; tests append it to their
// folder to look at the same file.
const std::string proxyA = "Media/" + swingA + "/proxy.mov";

} // namespace

TEST(MediaSync, ResolvesPathsInsideTheRootOnly)
{
    PersistenceTest::TemporaryFolder folder;
    MediaSync media(folder.path());
    // A ".." that stays inside is folded away: "Media/a/../b" becomes "Media/b", and neither
    // folder has to exist.
    EXPECT_EQ(media.resolve("Media/a/../b/proxy.mov"), folder.path() / "Media/b/proxy.mov");
    EXPECT_EQ(media.resolve("x.txt"), folder.path() / "x.txt");
    // An empty path, "." and "Media/.." all come down to the root itself, which is refused just
    // like an absolute path or one that climbs out. The error carries the path as it was given,
    // not its folded form.
    for (const char* bad : {"", "/x", "../x", "Media/..", "Media/../..", ".", "Media/../../x"})
        EXPECT_EQ(transferErrorOf([&] { media.resolve(bad); }), Error::pathEscapesLibrary(bad))
            << bad;
}

// A sibling folder whose name starts with the root's is outside it: compared by component.
TEST(MediaSync, ContainmentIsNotATextPrefix)
{
    PersistenceTest::TemporaryFolder folder;
    fs::create_directories(folder / "lib");
    fs::create_directories(folder / "library");
    MediaSync media(folder / "lib");
    // This folds to "library/x" beside "lib". Its full text begins with the root's full text, so a
    // plain string comparison would let it through.
    EXPECT_THROW(media.resolve("../library/x"), Error);
}

TEST(MediaSync, ARootGivenThroughALinkResolvesUnderItsDestination)
{
    PersistenceTest::TemporaryFolder folder;
    fs::create_directories(folder / "real");
    fs::create_directory_symlink(folder / "real", folder / "link");
    MediaSync media(folder / "link");
    // Only the root is made canonical for the expected value, since "Media/x" does not exist; the
    // result names "real" and not "link".
    EXPECT_EQ(media.resolve("Media/x"), fs::canonical(folder / "real") / "Media/x");
}

TEST(MediaSync, MissingListsAbsentLivingProxiesOnceAndSorted)
{
    SyncTest::Library library;
    MediaSync media(library.root());
    auto present = SyncTest::swing(swingA, SyncTest::sessionA);
    // Stores a file at this swing's proxy path, which is what keeps it off the list below.
    media.receive(bytes("x"), present.proxyPath);
    auto absent = SyncTest::swing(swingB, SyncTest::sessionA);
    // The copy keeps the proxy path under another id, so the same path goes in twice and must come
    // out once.
    auto sameProxy = absent;
    sameProxy.id = SyncTest::swingC;
    auto deleted = SyncTest::swing(SyncTest::markerA, SyncTest::sessionA);
    deleted.deletedAt = "2024-05-02T00:00:00.000Z";
    auto noProxy = SyncTest::swing(SyncTest::markerB, SyncTest::sessionA);
    noProxy.proxyPath = "";
    auto outside = SyncTest::swing(SyncTest::sessionB, SyncTest::sessionA);
    // This path cannot resolve inside the root. It is still listed as missing, and one bad row
    // does not make the whole call throw.
    outside.proxyPath = "../elsewhere/proxy.mov";
    // Deleted here while its row waits to say so: no video is wanted for it.
    const std::string beingDeletedID = "3A000000-0000-4000-8000-000000000001";
    auto beingDeleted = SyncTest::swing(beingDeletedID, SyncTest::sessionA);
    fs::create_directories(library.root() / "Media" / (beingDeletedID + ".deleted"));
    // So too a swing deleted with its session, whose trace carries the session. A trace naming
    // another session is not this swing's.
    const std::string withSessionID = "3A000000-0000-4000-8000-000000000002";
    auto withSession = SyncTest::swing(withSessionID, SyncTest::sessionA);
    fs::create_directories(library.root() / "Media" /
                           (withSessionID + "." + SyncTest::sessionA + ".deleted"));
    const std::string otherSessionID = "3A000000-0000-4000-8000-000000000003";
    auto otherSession = SyncTest::swing(otherSessionID, SyncTest::sessionA);
    // The swing belongs to sessionA but the trace names sessionB, so its proxy is still wanted.
    fs::create_directories(library.root() / "Media" /
                           (otherSessionID + "." + SyncTest::sessionB + ".deleted"));
    // Nine swings go in and three paths come out: five swings want nothing, and two of the other
    // four share a path. "../elsewhere" leads because '.' sorts before the 'M' of "Media".
    EXPECT_EQ(media.missing({absent, present, sameProxy, deleted, noProxy, outside, beingDeleted,
                             withSession, otherSession}),
              (std::vector<std::string>{"../elsewhere/proxy.mov", absent.proxyPath,
                                        otherSession.proxyPath}));
    EXPECT_TRUE(media.hasMedia(present));
    EXPECT_FALSE(media.hasMedia(outside));
}

TEST(MediaSync, WritesCreateTheFolderReplaceAndLeaveNoTemporaryFile)
{
    PersistenceTest::TemporaryFolder folder;
    MediaSync media(folder.path());
    EXPECT_EQ(media.receive(bytes("first"), proxyA), 5);
    EXPECT_EQ(read(folder / proxyA), "first");
    EXPECT_EQ(media.receive(bytes("second!"), proxyA), 7);
    EXPECT_EQ(read(folder / proxyA), "second!");
    // An empty body is a valid transfer: it replaces the seven bytes with an empty file and
    // neither fails nor removes it.
    EXPECT_EQ(media.receive({}, proxyA), 0);
    EXPECT_TRUE(fs::exists(folder / proxyA));
    EXPECT_EQ(fs::file_size(folder / proxyA), 0u);
    int entries = 0;
    // Three receives have gone to this folder by now, so a temporary file left by one of them
    // would raise the count above one.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder / "Media" / swingA))
        ++entries;
    EXPECT_EQ(entries, 1);
}

// Only "Media/<UUID>/<name>" is ever written: the database, its side files and anything else
// in the library folder are out of reach, whatever the spelling.
TEST(MediaSync, RefusesToWriteAnythingButAMediaFile)
{
    SyncTest::Library library;
    const auto before = read(library.file);
    MediaSync media(library.root());
    // Several of these stay inside the root, so containment alone would not stop them.
    // "Media/..//proxy.mov" folds to a file directly in the root, "a/b" is one level too deep, the
    // trailing slash leaves no file name, and ".incoming-x" is refused even in a proper swing
    // folder.
    for (const std::string& bad : std::vector<std::string>{
             "library.sqlite", "library.sqlite-journal", "library.sqlite-wal", "library.sqlite-shm",
             "Media/" + swingA + "/../../library.sqlite", "Media/../library.sqlite-journal",
             "Media/../../outside", "Media/lower-case-id/proxy.mov", "Media/..//proxy.mov",
             "Media/" + swingA + "/.incoming-x", "Media/" + swingA + "/a/b", "faults.json",
             "Media/" + swingA + "/"}) {
        EXPECT_THROW(media.receive(bytes("evil"), bad), Error) << bad;
    }
    EXPECT_EQ(read(library.file), before);
    EXPECT_FALSE(fs::exists(library.root() / "faults.json"));
    // "Media/../../outside" would land one level above the root, so that is where to look.
    EXPECT_FALSE(fs::exists(library.root().parent_path() / "outside"));
}

TEST(MediaSync, NeverWritesThroughASymbolicLink)
{
    PersistenceTest::TemporaryFolder folder;
    PersistenceTest::TemporaryFolder elsewhere;
    fs::create_directories(folder / "Media");
    // The swing's folder is a link out of the library: refused, nothing written there.
    fs::create_directory_symlink(elsewhere.path(), folder / "Media" / swingA);
    MediaSync media(folder.path());
    // Any exception will do here; what matters is that the linked folder stays empty.
    EXPECT_ANY_THROW(media.receive(bytes("evil"), proxyA));
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));

    // A link in the file's place is replaced, and its target left alone.
    PersistenceTest::writeFile(elsewhere / "target", "keep");
    fs::create_directories(folder / "Media" / swingB);
    const auto proxyB = "Media/" + swingB + "/proxy.mov";
    fs::create_symlink(elsewhere / "target", folder / proxyB);
    EXPECT_EQ(media.receive(bytes("new"), proxyB), 3);
    EXPECT_FALSE(fs::is_symlink(folder / proxyB));
    EXPECT_EQ(read(folder / proxyB), "new");
    EXPECT_EQ(read(elsewhere / "target"), "keep");

    // A served file must not be a link either.
    fs::create_directories(folder / "Media" / SyncTest::swingC);
    fs::create_symlink(elsewhere / "target", folder / "Media" / SyncTest::swingC / "proxy.mov");
    // A link is turned down with an empty result and no exception, although its target exists and
    // could be read.
    EXPECT_FALSE(media.openForSending("Media/" + SyncTest::swingC + "/proxy.mov"));
    // The same call succeeds for proxyB, which was a link too until receive() put an ordinary file
    // in its place.
    EXPECT_TRUE(media.openForSending(proxyB));
}

TEST(MediaSync, AShortOrLongBodyIsRefusedAndRemoved)
{
    PersistenceTest::TemporaryFolder folder;
    MediaSync media(folder.path());
    // The body is four bytes, so 5 announces one too many and 3 one too few. Both end as
    // `truncated`, with the announced length as the expected one.
    for (std::uint64_t announced : {5u, 3u}) {
        auto incoming = media.beginReceive(proxyA, announced);
        Bytes four = bytes("four");
        incoming->write(four);
        // The mismatch is reported here, not by write(), even when more bytes came than were
        // announced.
        auto e = transferErrorOf([&] { MediaSync::finish(*incoming); });
        EXPECT_EQ(e.kind(), Error::Case::truncated);
        EXPECT_EQ(e.expected(), static_cast<std::int64_t>(announced));
        // `incoming` is still alive at this point, so the clean-up must have happened by the time
        // finish() threw and cannot be left to its destructor.
        EXPECT_FALSE(fs::exists(folder / proxyA));
        EXPECT_FALSE(fs::exists(folder / "Media" / swingA)); // made for the file, removed again
    }
}

TEST(MediaSync, CopyingFromAnotherLibraryStopsAtTheFirstMissingFile)
{
    PersistenceTest::TemporaryFolder mine;
    PersistenceTest::TemporaryFolder other;
    MediaSync theirs(other.path());
    // The other library holds proxyA and proxyC but not proxyB, so the gap falls in the middle of
    // the list copied below.
    theirs.receive(bytes("aaa"), proxyA);
    const auto proxyB = "Media/" + swingB + "/proxy.mov";
    const auto proxyC = "Media/" + SyncTest::swingC + "/proxy.mov";
    theirs.receive(bytes("cc"), proxyC);
    MediaSync media(mine.path());
    EXPECT_EQ(transferErrorOf([&] {
                  media.receive({proxyA, proxyB, proxyC}, other.path());
              }),
              Error::sourceMissing(proxyB));
    // Paths are taken in the order given: proxyA was copied before the failure and stays, while
    // proxyC was never reached.
    EXPECT_EQ(read(mine / proxyA), "aaa");
    EXPECT_FALSE(fs::exists(mine / proxyC));
    // Asked for alone, proxyC copies. The result lists the paths stored and their total size, here
    // the two bytes of "cc".
    EXPECT_EQ(media.receive({proxyC}, other.path()), (MediaSync::Received{{proxyC}, 2}));
}
