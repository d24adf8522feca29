#include "LibraryFixture.h"

#include "LibraryArchive/LibraryExporter.h"
#include "LibraryArchive/LibraryImporter.h"
#include "LibraryArchive/ZipReader.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace ArchiveTest;
using LibraryArchive::LibraryExporter;
using LibraryArchive::LibraryImporter;

namespace {

struct LibraryState {
    std::string dump;
    std::map<std::string, std::string> media;
    bool operator==(const LibraryState&) const = default;
};

LibraryState stateOf(const fs::path& root)
{
    return {sqliteDump(root / "library.sqlite"), mediaOf(root)};
}

} // namespace

// The import runs in a child process that kills itself (SIGKILL: no clean-up of any kind) at
// one step after another; the program then starts again. Whatever the step, the library is
// exactly the old one or exactly the new one, and after a swap the old one is kept.
TEST(ImportKillSafety, AKillAtAnyStepLeavesTheOldOrTheNewLibrary)
{
    LibraryFixture source;
    source.addSwing(sessionOne, swingA, std::string(4000, 'a'));
    source.addSwing(sessionOne, swingB, std::string(6000, 'b'));
    auto archive = source.folder / "export.zip";
    LibraryExporter().exportLibrary(source.root, source.database, archive, {"1", "1"});

    // The old library: the new one's database plus one more swing, closed like a library at
    // rest.
    auto oldTemplate = source.folder / "old";
    LibraryArchive::ZipReader(archive).extractAll(oldTemplate);
    fs::create_directories(oldTemplate / "Media" / oldSwing);
    writeFile(oldTemplate / "Media" / oldSwing / "proxy.mov", "only in the old library");
    auto r = runCommand("sqlite3 " + shellQuote((oldTemplate / "library.sqlite").string()) +
                        " \"UPDATE session SET title = 'Old title'\"");
    ASSERT_EQ(r.status, 0);
    const auto oldState = stateOf(oldTemplate);
    LibraryArchive::ZipReader(archive).extractAll(source.folder / "new");
    const auto expectedNew = stateOf(source.folder / "new");
    ASSERT_NE(oldState, expectedNew);

    int completedAt = 0;
    for (int killAt = 1; killAt < 100 && !completedAt; ++killAt) {
        SCOPED_TRACE("killed at step " + std::to_string(killAt));
        TemporaryFolder round;
        auto root = round / "app.velloran.Velloran";
        fs::copy(oldTemplate, root, fs::copy_options::recursive);

        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int steps = 0;
            LibraryImporter importer({{}, [&](LibraryImporter::Step) {
                                          if (++steps == killAt)
                                              ::raise(SIGKILL);
                                      }});
            try {
                importer.commit(importer.prepare(archive, root), root);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (WIFEXITED(status)) {
            ASSERT_EQ(WEXITSTATUS(status), 0);
            completedAt = killAt;
        } else {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        }

        // The program starts again.
        LibraryImporter::recoverInterruptedImport(root);

        auto state = stateOf(root);
        auto kept = entriesNamed(round.path(), ".previous-");
        if (state == oldState) {
            EXPECT_TRUE(kept.empty());
        } else {
            EXPECT_EQ(state, expectedNew);
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(stateOf(kept.front()), oldState);
        }
        EXPECT_TRUE(entriesNamed(round.path(), ".incoming-").empty());
        EXPECT_TRUE(entriesNamed(round.path(), ".swap").empty());
        if (completedAt) {
            EXPECT_EQ(state, expectedNew);
        }
    }
    // Killed at the staging folder, after each of the 5 entries written (the database and the
    // media), after the three checks and at the four steps of the swap; the run after those
    // completed.
    EXPECT_EQ(completedAt, 1 + 5 + 3 + 4 + 1);
}

// An inspection killed at any of its steps leaves its folder beside the library, where the next
// start removes it; nothing goes to the system's temporary folder.
TEST(ImportKillSafety, WhatAKilledInspectionLeftIsRemovedAtTheNextStart)
{
    LibraryFixture source;
    source.addSwing(sessionOne, swingA, std::string(4000, 'a'));
    auto archive = source.folder / "export.zip";
    LibraryExporter().exportLibrary(source.root, source.database, archive, {"1", "1"});

    using Step = LibraryImporter::Step;
    for (auto step : {Step::stagingCreated, Step::entryExtracted, Step::databaseValidated,
                      Step::databaseMigrated}) {
        SCOPED_TRACE("killed at step " + std::to_string(static_cast<int>(step)));
        TemporaryFolder round;
        const auto root = round / "app.velloran.Velloran";
        const auto temporary = round / "tmp";
        fs::create_directories(temporary);

        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setenv("TMPDIR", temporary.c_str(), 1);
            LibraryImporter importer({{}, [&](Step reached) {
                                          if (reached == step)
                                              ::raise(SIGKILL);
                                      }});
            try {
                importer.inspect(archive, root);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        const auto left = entriesNamed(round.path(), ".incoming-");
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(fs::exists(left.front() / "library.sqlite"), step != Step::stagingCreated);

        // The program starts again.
        LibraryImporter::recoverInterruptedImport(root);
        EXPECT_TRUE(entriesNamed(round.path(), ".incoming-").empty());
        EXPECT_TRUE(fs::is_empty(temporary));
    }
}
