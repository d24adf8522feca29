#pragma once

#include "ArchiveTestSupport.h"

#include "LibraryFixtures.h"
#include "Persistence/LibraryDatabase.h"
#include "Persistence/MarkerRepository.h"
#include "Persistence/SessionRepository.h"
#include "Persistence/SwingRepository.h"

#include <set>

namespace ArchiveTest {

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
            PersistenceTest::makeMarker(swingID + "-m", swingID, 10));
        fs::create_directories(root / "Media" / swingID);
        writeFile(root / "Media" / swingID / "proxy.mov", proxyBytes);
        writeFile(root / "Media" / swingID / "filmstrip.heic", "strip of " + swingID);
    }

    void execute(const std::string& sql)
    {
        database.writer().write([&](Persistence::Connection& c) { c.execute(sql); });
    }
};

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
