/*
 * Runs the library folder's life against a real file system: opening it, refusing one with a newer
 * schema, listing and restoring kept libraries, measuring disk use and clearing staging folders.
 * Tests that need the library's place first make a TemporaryHome, since AppEnvironment finds that
 * place through XDG_DATA_HOME and the redirect has to be there before the first call. Most
 * libraries here are plain folders whose library.sqlite holds a short word, so reading that file
 * tells which folder ended up where. The restore tests also hand in a substitute for the rename
 * system call, to reach the steps taken when two folders cannot be exchanged in one go.
 */
#include "AppTestSupport.h"

#include "App/AppEnvironment.h"
#include "Persistence/LibraryIdentity.h"
#include "Persistence/Timestamp.h"
#include "SwingModel/Uuid.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

using namespace App;
using AppTestSupport::TemporaryHome;
using MediaFixtures::contentsOf;
using MediaFixtures::namesIn;
namespace fs = std::filesystem;

namespace {

void writeText(const fs::path& file, const std::string& text)
{
    // The stream is a temporary, so the file is flushed and closed at the end of the statement and
    // can be read on the next line. The folder has to exist already: a stream that cannot open its
    // file writes nothing and does not throw.
    std::ofstream(file, std::ios::binary) << text;
}

SwingModel::SessionRecord session(const std::string& title)
{
    const std::string now = Persistence::Timestamp::now();
    // The time is read once, so both time fields hold the same value, and the random id makes each
    // call a new row.
    return SwingModel::SessionRecord(SwingModel::Uuid::random(), title, "", std::nullopt,
                                     "/videos/range.mov", std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt, now, now, std::nullopt);
}

} // namespace

TEST(AppEnvironmentTest, AFirstStartMakesTheLibraryUnderTheDataHome)
{
    TemporaryHome home;
    const fs::path root = AppEnvironment::defaultLibraryRoot();
    EXPECT_EQ(root, home.libraryRoot());
    // Working out the default root must not create it; otherwise the checks below could not tell
    // that the constructor made the folder.
    ASSERT_FALSE(fs::exists(root));

    {
        // The inner scope ends the first environment before the second one opens, so what the
        // second finds comes from the file and not from an object still alive.
        AppEnvironment environment(root);
        EXPECT_TRUE(fs::is_directory(root / "Media"));
        EXPECT_TRUE(fs::is_regular_file(root / "library.sqlite"));
        // Migrated to the current schema, and the repositories share the one database.
        const auto version = MediaFixtures::run(
            "sqlite3 " + MediaFixtures::quoted(root / "library.sqlite") + " 'PRAGMA user_version'");
        // The version is read by a separate sqlite3 process, so it is what the file holds. Its
        // output may end in a line break, at which stoi stops.
        EXPECT_EQ(std::stoi(version), Persistence::LibraryIdentity::schemaVersion);
        environment.sessions().save(session("Range"));
        EXPECT_EQ(environment.sessions().fetchAll().size(), 1u);
        EXPECT_EQ(environment.ingest().libraryRoot(), root);
    }
    // Opening again keeps what was stored.
    AppEnvironment again(root);
    ASSERT_EQ(again.sessions().fetchAll().size(), 1u);
    EXPECT_EQ(again.sessions().fetchAll().front().title, "Range");
}

TEST(AppEnvironmentTest, ANewerLibraryIsRefusedButGainsAMediaFolder)
{
    TemporaryHome home;
    const fs::path root = home.libraryRoot();
    fs::create_directories(root);
    // The file has to look newer than the program, so this test holds only while
    // LibraryIdentity::schemaVersion stays below 99.
    MediaFixtures::run("sqlite3 " + MediaFixtures::quoted(root / "library.sqlite") +
                       " 'CREATE TABLE t(x); PRAGMA application_id = 1398230599; "
                       "PRAGMA user_version = 99'");
    // All bytes are compared, not just the tables, so a change to the database header, such as
    // another journal mode, would show as well.
    const std::string before = contentsOf(root / "library.sqlite");
    EXPECT_THROW(AppEnvironment{root}, Persistence::LibraryDatabase::TooNewError);
    // The test made only the root, so this folder comes from the constructor that threw: it makes
    // Media before the database refuses to open.
    EXPECT_TRUE(fs::is_directory(root / "Media"));
    EXPECT_EQ(contentsOf(root / "library.sqlite"), before);
}

TEST(AppEnvironmentTest, CurrentHoldsTheLastEnvironmentSet)
{
    TemporaryHome home;
    auto first = std::make_shared<AppEnvironment>(home.libraryRoot());
    AppEnvironment::setCurrent(first);
    EXPECT_EQ(AppEnvironment::current(), first);
    // Opened on the same root while the first is still alive. The checks compare pointers, so two
    // environments of one library still count as different.
    auto second = std::make_shared<AppEnvironment>(home.libraryRoot());
    AppEnvironment::setCurrent(second);
    EXPECT_EQ(AppEnvironment::current(), second);
    // The current environment is shared by the whole process. Left set, this one would still be
    // current in later tests, after its folder has gone with the TemporaryHome.
    AppEnvironment::setCurrent(nullptr);
}

TEST(AppEnvironmentTest, PreviousLibrariesAreListedNewestFirst)
{
    TemporaryHome home;
    EXPECT_TRUE(AppEnvironment::previousLibraries().empty());

    fs::create_directories(home.libraryRoot());
    fs::create_directories(home.sibling(".previous-20240301T101500Z"));
    fs::create_directories(home.sibling(".previous-20250102T080000Z"));
    writeText(home.sibling(".previous-20240815T120000Z"), "a file is listed too");
    // None of these four may be listed: two have another suffix, one lacks the library's name in
    // front, and one has it in other letter case. The last two carry the latest stamp of all, so
    // they would come first if they were let in.
    fs::create_directories(home.sibling(".failed-" + SwingModel::Uuid::random()));
    fs::create_directories(home.sibling(".incoming-1"));
    fs::create_directories(home.dataHome() / "other.previous-20990101T000000Z");
    fs::create_directories(home.dataHome() / "APP.VELLORAN.VELLORAN.previous-20990101T000000Z");

    std::vector<std::string> names;
    for (const auto& p : AppEnvironment::previousLibraries())
        names.push_back(p.filename().string());
    // The stamps have a fixed width and start with the year, so order by name is order by time:
    // 20250102, 20240815, 20240301. The folders were made in another order, so the order of
    // creation cannot pass for a sorted list.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "app.velloran.Velloran.previous-20250102T080000Z",
                         "app.velloran.Velloran.previous-20240815T120000Z",
                         "app.velloran.Velloran.previous-20240301T101500Z",
                     }));
}

TEST(AppEnvironmentTest, RestoreMovesAKeptLibraryIntoAnEmptyPlace)
{
    TemporaryHome home;
    const fs::path kept = home.sibling(".previous-20250102T080000Z");
    fs::create_directories(kept / "Media");
    writeText(kept / "library.sqlite", "kept");

    AppEnvironment::restore(kept);
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_EQ(contentsOf(home.libraryRoot() / "library.sqlite"), "kept");
    // The whole data home is compared: with no library in place there is nothing to set aside, so
    // no failed folder may appear beside the restored one.
    EXPECT_EQ(namesIn(home.dataHome()), std::vector<std::string>{"app.velloran.Velloran"});
}

TEST(AppEnvironmentTest, RestoreOverABrokenLibraryKeepsItOnceAsFailed)
{
    TemporaryHome home;
    fs::create_directories(home.libraryRoot());
    writeText(home.libraryRoot() / "library.sqlite", "broken");
    const fs::path older = home.sibling(".previous-20240301T101500Z");
    const fs::path newer = home.sibling(".previous-20250102T080000Z");
    fs::create_directories(older);
    fs::create_directories(newer);
    writeText(newer / "library.sqlite", "kept");

    // The front of the list is the newest, so the 2025 folder goes in and the one from 2024 has to
    // stay listed.
    AppEnvironment::restore(AppEnvironment::previousLibraries().front());

    EXPECT_EQ(contentsOf(home.libraryRoot() / "library.sqlite"), "kept");
    EXPECT_EQ(AppEnvironment::previousLibraries(), std::vector<fs::path>{older});
    std::vector<fs::path> failed;
    for (const auto& entry : fs::directory_iterator(home.dataHome())) {
        if (entry.path().filename().string().starts_with("app.velloran.Velloran.failed-"))
            failed.push_back(entry.path());
    }
    ASSERT_EQ(failed.size(), 1u);
    // Cutting off the prefix leaves the id alone, which has to be a UUID in upper case.
    EXPECT_TRUE(SwingModel::Uuid::isUpperCaseText(failed.front().filename().string().substr(
        std::string("app.velloran.Velloran.failed-").size())));
    EXPECT_EQ(contentsOf(failed.front() / "library.sqlite"), "broken");

    // A kept library that is not there fails with the file system's error and changes nothing.
    EXPECT_THROW(AppEnvironment::restore(newer), fs::filesystem_error);
    EXPECT_EQ(contentsOf(home.libraryRoot() / "library.sqlite"), "kept");
}

namespace {

/// A broken library in place and one kept beside it, as the recovery screen finds them.
struct KeptAndBroken {
    // Declared before `kept`, whose initialiser calls home.sibling(); members are initialised in
    // this order.
    TemporaryHome home;
    fs::path kept = home.sibling(".previous-20250102T080000Z");

    KeptAndBroken()
    {
        fs::create_directories(home.libraryRoot());
        writeText(home.libraryRoot() / "library.sqlite", "broken");
        fs::create_directories(kept);
        writeText(kept / "library.sqlite", "kept");
    }

    std::vector<fs::path> failedLibraries() const
    {
        std::vector<fs::path> failed;
        for (const auto& entry : fs::directory_iterator(home.dataHome()))
            if (entry.path().filename().string().starts_with("app.velloran.Velloran.failed-"))
                failed.push_back(entry.path());
        return failed;
    }
};

/// The system call on a file system that knows no exchange; the `failing`-th plain move of a
/// folder (counted from 1) fails with EIO.
AppEnvironment::Rename withoutExchange(int refusal, int failing = 0)
{
    // The lambda holds a pointer to the count, so copies of the function object go on counting
    // together; a count held by value would start again in each copy.
    auto moves = std::make_shared<int>(0);
    return [=](const char* from, const char* to, unsigned int flags) {
        // A refused exchange returns before the count, so `failing` numbers plain moves only. With
        // 2, the first move is really made, the second gives EIO and a third, which puts the
        // library back, is made again. With 0 no move fails, as the count is 1 at the first one.
        if (flags & RENAME_EXCHANGE) {
            errno = refusal;
            return -1;
        }
        if (++*moves == failing) {
            errno = EIO;
            return -1;
        }
        return AppEnvironment::systemRename(from, to, flags);
    };
}

} // namespace

TEST(AppEnvironmentTest, RestoreWithoutAnExchangeMovesTheLibraryAsideThenTheKeptOneIn)
{
    // EINVAL is what a file system without the exchange flag answers, ENOSYS what a kernel without
    // the call does. Both have to lead to the two plain moves.
    for (const int refusal : {EINVAL, ENOSYS}) {
        SCOPED_TRACE(refusal);
        KeptAndBroken library;
        AppEnvironment::restore(library.kept, withoutExchange(refusal));
        EXPECT_EQ(contentsOf(library.home.libraryRoot() / "library.sqlite"), "kept");
        EXPECT_FALSE(fs::exists(library.kept));
        const auto failed = library.failedLibraries();
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(contentsOf(failed.front() / "library.sqlite"), "broken");
    }
}

// Each step leaves both libraries whole: a failed first move changes nothing, a failed second
// one puts the library back.
TEST(AppEnvironmentTest, ARestoreThatFailsPartWayLeavesBothLibrariesAsTheyWere)
{
    for (const int failing : {1, 2}) {
        SCOPED_TRACE(failing);
        KeptAndBroken library;
        // With 1 the library cannot be set aside. With 2 it already has its failed name when the
        // kept one cannot go in, so it has to be moved back before the error is thrown.
        EXPECT_THROW(AppEnvironment::restore(library.kept, withoutExchange(EINVAL, failing)),
                     fs::filesystem_error);
        EXPECT_EQ(contentsOf(library.home.libraryRoot() / "library.sqlite"), "broken");
        EXPECT_EQ(contentsOf(library.kept / "library.sqlite"), "kept");
        EXPECT_TRUE(library.failedLibraries().empty());
    }
    // Another error of the exchange is no reason to move anything.
    KeptAndBroken library;
    // No plain move would fail here, as `failing` is 0, so a restore that fell back after EACCES
    // would succeed and the checks below would show it.
    EXPECT_THROW(AppEnvironment::restore(library.kept, withoutExchange(EACCES)),
                 fs::filesystem_error);
    EXPECT_EQ(contentsOf(library.home.libraryRoot() / "library.sqlite"), "broken");
    EXPECT_EQ(contentsOf(library.kept / "library.sqlite"), "kept");
    EXPECT_TRUE(library.failedLibraries().empty());
}

TEST(AppEnvironmentTest, SizeOnDiskCountsAllocatedBlocksOfRegularFiles)
{
    MediaFixtures::TempFolder folder;
    // A path that is not there counts as zero and does not throw.
    EXPECT_EQ(AppEnvironment::sizeOnDisk(folder / "missing"), 0);

    writeText(folder / "small.txt", "12345");
    const auto small = AppEnvironment::sizeOnDisk(folder.path());
    EXPECT_GT(small, 5); // a whole block, not the five bytes
    // Allocated space is counted in units of 512 bytes.
    EXPECT_EQ(small % 512, 0);

    // A large sparse file takes almost no space, and a link to it adds nothing.
    fs::create_directories(folder / "nested");
    {
        std::ofstream sparse(folder / "nested" / "sparse.bin", std::ios::binary);
    }
    // The file grows to 64 MiB without data being written, so a sum of file lengths would break
    // the 1 MiB limit below, while a sum of blocks does not.
    fs::resize_file(folder / "nested" / "sparse.bin", 64 * 1024 * 1024);
    fs::create_symlink(folder / "nested" / "sparse.bin", folder / "link");
    writeText(folder / "nested" / "data.bin", std::string(100000, 'x'));
    const auto total = AppEnvironment::sizeOnDisk(folder.path());
    // With blocks of 4096 bytes the 100000 bytes take 25 of them, 102400 bytes, so the growth is
    // at least the length of the data.
    EXPECT_GE(total - small, 100000);
    EXPECT_LT(total, 1024 * 1024);
}

TEST(AppEnvironmentTest, ClearingAbandonedStagingRemovesOnlyIncomingSiblings)
{
    TemporaryHome home;
    fs::create_directories(home.libraryRoot() / "Media");
    fs::create_directories(home.sibling(".incoming-A") / "Media" / "deep");
    // A folder with content several levels down has to go as a whole, and the next entry shows
    // that a plain file with such a name goes too.
    writeText(home.sibling(".incoming-A") / "Media" / "deep" / "proxy.mov", "x");
    writeText(home.sibling(".incoming-B"), "a staging file");
    fs::create_directories(home.sibling(".previous-20250102T080000Z"));
    fs::create_directories(home.sibling(".failed-" + SwingModel::Uuid::random()));

    AppEnvironment::clearAbandonedStaging();

    for (const auto& name : namesIn(home.dataHome()))
        EXPECT_EQ(name.find(".incoming-"), std::string::npos) << name;
    // The library, the previous one and the failed one are left.
    EXPECT_EQ(namesIn(home.dataHome()).size(), 3u);
    EXPECT_TRUE(fs::is_directory(home.libraryRoot() / "Media"));
}
