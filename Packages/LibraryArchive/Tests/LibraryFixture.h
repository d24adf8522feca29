#pragma once

#include "ArchiveTestSupport.h"

#include "LibraryArchive/LibraryExporter.h"
#include "LibraryFixtures.h"
#include "Persistence/LibraryDatabase.h"
#include "Persistence/MarkerRepository.h"
#include "Persistence/RecordMapping.h"
#include "Persistence/SessionRepository.h"
#include "Persistence/SwingRepository.h"
#include "RowExtremes.h"
#include "SwingModel/Uuid.h"

#include <set>

namespace ArchiveTest {

// Rows an import takes must have UUIDs for identifiers, as every row from outside must.
inline const std::string sessionOne = "5E551000-0000-4000-8000-000000000001";
inline const std::string sessionTwo = "5E551000-0000-4000-8000-000000000002";
inline const std::string sessionThree = "5E551000-0000-4000-8000-000000000003";
inline const std::string swingA = "A5000000-0000-4000-8000-00000000000A";
inline const std::string swingB = "B5000000-0000-4000-8000-00000000000B";
inline const std::string swingC = "C5000000-0000-4000-8000-00000000000C";
inline const std::string swingD = "D5000000-0000-4000-8000-00000000000D";
inline const std::string oldSwing = "0D000000-0000-4000-8000-000000000000";

/// A real library folder beside others in a temporary folder: its migrated database (open, as
/// in the running application) and media files written by the test.
struct LibraryFixture {
    TemporaryFolder folder;
    fs::path root = folder / "app.velloran.Velloran";
    Persistence::LibraryDatabase database = [this] {
        auto db = Persistence::LibraryDatabase::open(root / "library.sqlite");
        db.migrate();
        return db;
    }();
    std::set<std::string> sessions;

    /// A living or deleted swing of a session, with its proxy and filmstrip files.
    void addSwing(const std::string& sessionID, const std::string& swingID,
                  const std::string& proxyBytes, bool deleted = false)
    {
        if (sessions.insert(sessionID).second)
            Persistence::SessionRepository(database).save(PersistenceTest::makeSession(sessionID));
        Persistence::SwingRepository swings(database);
        swings.save(PersistenceTest::makeSwing(swingID, sessionID));
        if (deleted)
            swings.softDelete(swingID);
        Persistence::MarkerRepository(database).save(
            PersistenceTest::makeMarker(SwingModel::Uuid::random(), swingID, 10));
        fs::create_directories(root / "Media" / swingID);
        writeFile(root / "Media" / swingID / "proxy.mov", proxyBytes);
        writeFile(root / "Media" / swingID / "filmstrip.heic", "strip of " + swingID);
    }

    void execute(const std::string& sql)
    {
        database.writer().write([&](Persistence::Connection& c) { c.execute(sql); });
    }
};

/// An archive exported from a library that holds exactly these rows, with each swing's movie
/// and filmstrip, and `stored` (SQL) then run on them.
inline fs::path exportedRows(const RowExtremes::Rows& rows, const fs::path& archive,
                             const std::string& stored = {})
{
    LibraryFixture library;
    library.database.writer().write([&](Persistence::Connection& c) {
        Persistence::storeRecord(c, rows.session);
        Persistence::storeRecord(c, rows.swing);
        Persistence::storeRecord(c, rows.otherSwing);
        Persistence::storeRecord(c, rows.marker);
        Persistence::storeRecord(c, rows.shaft);
        const auto& pose = rows.pose;
        c.execute("INSERT INTO pose_track (id, created_at, updated_at, deleted_at, swing_id, "
                  "model_identifier, detected_frame_count, frames_json) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                  {pose.id, pose.createdAt, pose.updatedAt, pose.deletedAt, pose.swingID,
                   pose.modelIdentifier, pose.detectedFrameCount, pose.framesJson});
        if (!stored.empty())
            c.execute(stored);
    });
    for (const auto& id : {RowExtremes::swingID, RowExtremes::otherSwingID}) {
        fs::create_directories(library.root / "Media" / id);
        writeFile(library.root / "Media" / id / "proxy.mov", "movie of " + id);
        writeFile(library.root / "Media" / id / "filmstrip.heic", "strip of " + id);
    }
    LibraryArchive::LibraryExporter(LibraryArchive::LibraryExporter::Rows::asStored)
        .exportLibrary(library.root, library.database, archive, {"1.0", "1"});
    return archive;
}

/// The archive of a case's rows.
inline fs::path exportedRows(const RowExtremes::Case& c, const fs::path& archive)
{
    return exportedRows(RowExtremes::rowsOf(c), archive, c.stored);
}

/// The database as the sqlite3 command line prints it.
inline std::string sqliteDump(const fs::path& file)
{
    auto r = runCommand("sqlite3 -readonly " + shellQuote(file.string()) + " .dump 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    return r.output;
}

/// Every file under a folder with its bytes, skipping the database and its side files.
inline std::map<std::string, std::string> mediaOf(const fs::path& root)
{
    std::map<std::string, std::string> out;
    if (!fs::exists(root / "Media"))
        return out;
    for (auto& e : fs::recursive_directory_iterator(root / "Media"))
        if (e.is_regular_file())
            out[e.path().lexically_relative(root).string()] = readFile(e.path());
    return out;
}

} // namespace ArchiveTest
