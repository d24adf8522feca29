/*
 * Gives tests a migrated library file in a temporary folder, helpers that run SQL through the
 * database's writer, and functions that build records with fixed values. The raw inserts bypass
 * the repositories, so a test can leave revision columns null or store a track that is already
 * deleted. The record builders touch no database: a test saves their result through a repository.
 * Callers supply the owner's identifier for each row or record, and nothing here checks it.
 */
#pragma once

#include "Persistence/LibraryDatabase.h"
#include "PersistenceTestSupport.h"

#include <optional>
#include <string>

namespace PersistenceTest {

/// A migrated library file in a temporary folder.
struct TestLibrary {
    // Declaration order matters: the path is built from the folder and the database from the path.
    // Destruction runs in reverse, so the database goes before the folder that holds its file.
    TemporaryFolder folder;
    std::filesystem::path file = folder / "library.sqlite";
    // Migrating inside the initialiser means that a derived fixture's members, such as
    // repositories built on this database, start with the schema in place.
    Persistence::LibraryDatabase database = [this] {
        auto db = Persistence::LibraryDatabase::open(file);
        db.migrate();
        return db;
    }();

    void execute(const std::string& sql, const Persistence::StatementArguments& arguments = {})
    {
        database.writer().write([&](Persistence::Connection& c) { c.execute(sql, arguments); });
    }
    std::optional<std::string> text(const std::string& sql,
                                    const Persistence::StatementArguments& arguments = {})
    {
        return database.writer().read(
            [&](Persistence::Connection& c) { return c.fetchText(sql, arguments); });
    }
    // The result is optional, so dereference it only when the query must give a value, as a
    // COUNT(*) does.
    std::optional<std::int64_t> integer(const std::string& sql,
                                        const Persistence::StatementArguments& arguments = {})
    {
        return database.writer().read(
            [&](Persistence::Connection& c) { return c.fetchInt64(sql, arguments); });
    }

    /// Raw rows, as another writer (or an older program) would leave them.
    void insertSessionRow(const std::string& id, std::optional<std::int64_t> counter = {},
                          std::optional<std::string> device = {})
    {
        // An omitted counter or device is stored as NULL, giving a row without a revision.
        execute("INSERT INTO session (id, created_at, updated_at, title, source_video_path, "
                "revision_counter, revision_device) VALUES (?, '2024-01-01T00:00:00.000Z', "
                "'2024-01-01T00:00:00.000Z', 'Session', '/videos/a.mov', ?, ?)",
                {id, counter, device});
    }
    void insertSwingRow(const std::string& id, const std::string& sessionID,
                        std::optional<std::int64_t> counter = {},
                        std::optional<std::string> device = {})
    {
        // The ordinal is always 0, so swings inserted for one session share it.
        execute("INSERT INTO swing (id, session_id, ordinal, source_start_frame, "
                "source_end_frame, frame_duration_value, frame_duration_timescale, display_width, "
                "display_height, preferred_transform, proxy_path, created_at, updated_at, "
                "revision_counter, revision_device) VALUES (?, ?, 0, 0, 99, 1, 30, 1920, 1080, "
                "'[1,0,0,1,0,0]', 'Media/x/proxy.mov', '2024-01-01T00:00:00.000Z', "
                "'2024-01-01T00:00:00.000Z', ?, ?)",
                {id, sessionID, counter, device});
    }
    void insertShaftRow(const std::string& id, const std::string& swingID, std::int64_t frame,
                        std::optional<std::int64_t> counter = {},
                        std::optional<std::string> device = {})
    {
        execute("INSERT INTO shaft_placement (id, created_at, updated_at, swing_id, frame, "
                "grip_x, grip_y, head_x, head_y, is_suggested, revision_counter, "
                "revision_device) VALUES (?, '2024-01-01T00:00:00.000Z', "
                "'2024-01-01T00:00:00.000Z', ?, ?, 0.1, 0.2, 0.3, 0.4, 0, ?, ?)",
                {id, swingID, frame, counter, device});
    }
    void insertTrackRow(const std::string& id, const std::string& swingID,
                        std::optional<std::string> deletedAt = {})
    {
        // The arguments follow the column order, not the parameter order: deleted_at comes before
        // swing_id. An empty deletedAt leaves the track living. The update time is fixed, so a
        // track deleted at 2023-01-01 still says it was updated at 2024-01-01.
        execute("INSERT INTO pose_track (id, created_at, updated_at, deleted_at, swing_id, "
                "model_identifier, detected_frame_count, frames_json) VALUES (?, "
                "'2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z', ?, ?, 'm', 0, '[]')",
                {id, deletedAt, swingID});
    }
};

} // namespace PersistenceTest

#include "SwingModel/Records.h"

#include <cmath>

namespace PersistenceTest {

inline SwingModel::SessionRecord makeSession(const std::string& id,
                                             std::optional<std::string> capturedAt = {},
                                             std::string createdAt = "2024-05-01T09:00:00.000Z")
{
    // The identifier shapes the title and path: "S" gives "Range S" and "/videos/S.mov". createdAt
    // is passed twice, so it must not be moved.
    return SwingModel::SessionRecord(
        id, "Range " + id, "", std::move(capturedAt), "/videos/" + id + ".mov", std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, std::nullopt, createdAt, createdAt, std::nullopt);
}

inline SwingModel::SwingRecord makeSwing(const std::string& id, const std::string& sessionID,
                                         std::int64_t ordinal = 0)
{
    // Both make results are dereferenced unchecked, so the numbers must stay ones they accept. A
    // frame lasts 1001/60000 s, about 59.94 frames a second. Read as a, b, c, d, tx, ty, the
    // transform sends (x, y) to (1080 - y, x), turning a 1920x1080 picture into the 1080x1920
    // display size: (1920, 0) lands on (1080, 1920).
    return SwingModel::SwingRecord(
        id, sessionID, ordinal, SwingModel::ViewAngle::faceOn, 100, 199,
        *SwingModel::FrameDuration::make(1001, 60000), *SwingModel::DisplaySize::make(1080, 1920),
        {0, 1, -1, 0, 1080, 0}, SwingModel::ColorInfo::sdrBT709(), true,
        "Media/" + id + "/proxy.mov", "Media/" + id + "/filmstrip.heic",
        SwingModel::AnnotationDocument{1, {}}, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, "2024-05-01T09:00:00.000Z",
        "2024-05-01T09:00:00.000Z", std::nullopt);
}

inline SwingModel::MarkerRecord makeMarker(const std::string& id, const std::string& swingID,
                                           std::int64_t frame, std::string label = "Impact")
{
    // The times are fixed, so a test that needs an older marker updates its row after saving.
    return SwingModel::MarkerRecord(id, swingID, frame, std::move(label),
                                    "2024-05-01T09:00:00.000Z", "2024-05-01T09:00:00.000Z",
                                    std::nullopt);
}

} // namespace PersistenceTest
