#include "LibraryArchive/LibraryExporter.h"
#include "LibraryArchive/LibraryImporter.h"
#include "LibraryFixture.h"
#include "Persistence/DatabaseError.h"
#include "Persistence/LibraryDatabase.h"
#include "Persistence/PoseRepository.h"
#include "Persistence/SessionRepository.h"
#include "SwingModel/JsonCoding.h"
#include "Sync/LibrarySync.h"
#include "Sync/SyncPayload.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace fs = std::filesystem;
using ArchiveTest::TemporaryFolder;

/// A library folder opened and migrated as the application opens one.
struct OpenLibrary {
    fs::path root;
    Persistence::LibraryDatabase database;
    explicit OpenLibrary(const fs::path& folder)
        : root(folder), database(Persistence::LibraryDatabase::open(folder / "library.sqlite"))
    {
        database.migrate();
    }
    /// The first swing's pose track as the library reads it.
    std::optional<SwingModel::PoseTrack> pose() const
    {
        return Persistence::PoseRepository(database).fetch(RowExtremes::swingID);
    }
    Sync::SyncPayload rows() const
    {
        auto p = Sync::LibrarySync(database).payload();
        auto byID = [](auto& list) {
            std::sort(list.begin(), list.end(),
                      [](const auto& a, const auto& b) { return a.id < b.id; });
        };
        byID(p.sessions);
        byID(p.swings);
        byID(p.markers);
        byID(p.shaftPlacements);
        return p;
    }
    /// A local edit: the session's title, stamped as every edit is.
    void retitle(const std::string& title) const
    {
        Persistence::SessionRepository sessions(database);
        auto session = sessions.fetch(RowExtremes::sessionID);
        ASSERT_TRUE(session);
        session->title = title;
        sessions.save(*session);
    }
};

/// The application's import: staged, checked, swapped in.
void importInto(const fs::path& archive, const fs::path& root)
{
    LibraryArchive::LibraryImporter importer;
    importer.commit(importer.prepare(archive, root), root);
}

void exportTo(const OpenLibrary& library, const fs::path& archive)
{
    LibraryArchive::LibraryExporter().exportLibrary(library.root, library.database, archive,
                                                    {"1.0", "1"});
}

/// A sync of two libraries, row side: each offers its rows at the other's door and takes the
/// other's winners. Both then hold the same rows.
void syncRows(const OpenLibrary& a, const OpenLibrary& b)
{
    const auto offeredByA = a.rows();
    ASSERT_EQ(Sync::payloadProblem(offeredByA), std::nullopt);
    Sync::LibrarySync(b.database).merge(offeredByA);
    const auto offeredByB = b.rows();
    ASSERT_EQ(Sync::payloadProblem(offeredByB), std::nullopt);
    Sync::LibrarySync(a.database).merge(offeredByB);
    EXPECT_EQ(a.rows(), b.rows());
}

} // namespace

// Whatever row a door takes, the library that took it goes on: it edits, syncs with another
// library, and its own archive imports, and the library restored from it edits on.
TEST(RowsALibraryKeeps, EveryRowADoorTakesIsEditedSyncedExportedAndImported)
{
    for (const auto& c : RowExtremes::accepted()) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        ASSERT_NO_THROW(
            importInto(ArchiveTest::exportedRows(c, folder / "in.zip"), folder / "desk"));
        OpenLibrary desk(folder / "desk");
        ASSERT_NO_THROW(desk.retitle("Edited"));
        // The pose track reads as the detector wrote it.
        const auto rows = RowExtremes::rowsOf(c);
        const auto pose = desk.pose();
        ASSERT_TRUE(pose);
        EXPECT_EQ(SwingModel::encodeJsonText(pose->frames),
                  SwingModel::encodeJsonText(
                      SwingModel::decodeJsonText<std::vector<SwingModel::PoseFrame>>(
                          rows.pose.framesJson)));
        EXPECT_EQ(pose->modelIdentifier, rows.pose.modelIdentifier);
        EXPECT_EQ(pose->detectedFrameCount, rows.pose.detectedFrameCount);

        OpenLibrary other(folder / "other");
        Persistence::SessionRepository(other.database)
            .save(PersistenceTest::makeSession("5E000000-0000-4000-8000-0000000000FF"));
        syncRows(desk, other);
        ASSERT_NO_THROW(other.retitle("Edited elsewhere"));
        syncRows(desk, other);
        EXPECT_EQ(
            Persistence::SessionRepository(desk.database).fetch(RowExtremes::sessionID)->title,
            "Edited elsewhere");

        ASSERT_NO_THROW(exportTo(desk, folder / "out.zip"));
        ASSERT_NO_THROW(importInto(folder / "out.zip", folder / "restored"));
        OpenLibrary restored(folder / "restored");
        EXPECT_EQ(restored.rows(), desk.rows());
        EXPECT_EQ(restored.pose(), pose);
        ASSERT_NO_THROW(restored.retitle("Restored"));
        ASSERT_NO_THROW(Persistence::PoseRepository(restored.database).save(*pose));
        EXPECT_EQ(restored.pose(), pose);
        syncRows(restored, other);
    }
}

// Stamps go up to the largest counter a door takes and no further, in every library the rows
// reach: a library holding a counter one below it makes one more edit, which syncs, exports and
// imports like any other; after that every edit is refused and stores nothing, and what the
// libraries hold still syncs, exports and imports.
TEST(RowsALibraryKeeps, NoEditIsStampedPastTheLargestCounterADoorTakes)
{
    TemporaryFolder folder;
    RowExtremes::Case nearlyLargest{"one below the largest counter on a deleted row",
                                    [](RowExtremes::Rows& r) {
                                        r.marker.revision->counter =
                                            SwingModel::RowCheck::maximumRevisionCounter - 1;
                                        r.marker.deletedAt = RowExtremes::stamp;
                                    },
                                    ""};
    importInto(ArchiveTest::exportedRows(nearlyLargest, folder / "in.zip"), folder / "desk");
    OpenLibrary desk(folder / "desk");
    ASSERT_NO_THROW(desk.retitle("Edited"));
    EXPECT_EQ(Persistence::SessionRepository(desk.database)
                  .fetch(RowExtremes::sessionID)
                  ->revision->counter,
              SwingModel::RowCheck::maximumRevisionCounter);

    OpenLibrary other(folder / "other");
    syncRows(desk, other);
    ASSERT_NO_THROW(exportTo(desk, folder / "out.zip"));
    ASSERT_NO_THROW(importInto(folder / "out.zip", folder / "restored"));
    OpenLibrary restored(folder / "restored");
    const auto kept = desk.rows();
    EXPECT_EQ(restored.rows(), kept);

    for (const auto* library : {&desk, &other, &restored}) {
        try {
            library->retitle("Edited again");
            ADD_FAILURE() << "stamped past the largest counter";
        } catch (const Persistence::DatabaseError& e) {
            EXPECT_EQ(e.message(), "the library's revision counter has no next value");
        }
        EXPECT_EQ(library->rows(), kept);
    }
    syncRows(desk, other);
    ASSERT_NO_THROW(exportTo(restored, folder / "again.zip"));
    ASSERT_NO_THROW(importInto(folder / "again.zip", folder / "restored again"));
    EXPECT_EQ(OpenLibrary(folder / "restored again").rows(), kept);
}
