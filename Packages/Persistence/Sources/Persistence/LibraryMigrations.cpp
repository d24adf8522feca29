/*
 * Defines the library's SQLite schema as an ordered list of named steps, each a function that
 * changes the database through the Connection it is given. The migrator built here only registers
 * them; LibraryDatabase::migrate runs it and checks the recorded identifiers against the
 * registration order. The first steps create the core tables, and later ones add tables, columns
 * or corrected rows on top. From the third step on, each also raises user_version, which
 * LibraryDatabase::open compares with LibraryIdentity::schemaVersion before anything is written.
 */
#include "Persistence/LibraryMigrations.h"

#include "Persistence/LibraryIdentity.h"
#include "Persistence/Timestamp.h"

#include <string>

namespace Persistence {

namespace {

void setVersion(Connection& c, int version)
{
    c.execute("PRAGMA user_version = " + std::to_string(version));
}

// The columns added through here carry no NOT NULL and no default, so rows that already exist read
// NULL in them. Adding a column twice is an SQLite error, which LibraryDatabase::migrate reports
// as damage in a file already marked as a library.
void addColumn(Connection& c, const char* table, const char* column, const char* type)
{
    c.execute(std::string("ALTER TABLE \"") + table + "\" ADD COLUMN \"" + column + "\" " + type);
}

// Leaves user_version alone, as the second step does, so a new file still reads 0 until the third.
// The cascades act only when a row is really deleted and foreign keys are enforced; setting
// deleted_at is a plain update and leaves the child rows as they are.
void v1Initial(Connection& c)
{
    c.execute(R"(CREATE TABLE "session" (
  "id" TEXT PRIMARY KEY NOT NULL,
  "created_at" TEXT NOT NULL,
  "updated_at" TEXT NOT NULL,
  "deleted_at" TEXT,
  "title" TEXT NOT NULL,
  "notes" TEXT NOT NULL DEFAULT '',
  "captured_at" TEXT,
  "source_video_path" TEXT NOT NULL,
  "source_bookmark" TEXT
))");
    c.execute(R"(CREATE TABLE "swing" (
  "id" TEXT PRIMARY KEY NOT NULL,
  "session_id" TEXT NOT NULL REFERENCES "session"("id") ON DELETE CASCADE,
  "ordinal" INTEGER NOT NULL,
  "view" TEXT NOT NULL DEFAULT 'unknown',
  "source_start_frame" INTEGER NOT NULL,
  "source_end_frame" INTEGER NOT NULL,
  "frame_duration_value" INTEGER NOT NULL,
  "frame_duration_timescale" INTEGER NOT NULL,
  "display_width" INTEGER NOT NULL,
  "display_height" INTEGER NOT NULL,
  "preferred_transform" TEXT NOT NULL,
  "transfer_function" TEXT NOT NULL DEFAULT 'sdr',
  "color_primaries" TEXT NOT NULL DEFAULT 'ITU_R_709_2',
  "is_dolby_vision" BOOLEAN NOT NULL DEFAULT 0,
  "has_audio" BOOLEAN NOT NULL DEFAULT 0,
  "proxy_path" TEXT NOT NULL,
  "filmstrip_path" TEXT,
  "annotations_json" TEXT NOT NULL DEFAULT '{"schemaVersion":1,"annotations":[]}',
  "annotations_schema_version" INTEGER NOT NULL DEFAULT 1,
  "created_at" TEXT NOT NULL,
  "updated_at" TEXT NOT NULL,
  "deleted_at" TEXT
))");
    // Serves a session's swings already sorted by ordinal. It is not unique, so two swings of one
    // session may share an ordinal.
    c.execute(R"(CREATE INDEX "idx_swing_session" ON "swing"("session_id", "ordinal"))");
    c.execute(R"(CREATE TABLE "marker" (
  "id" TEXT PRIMARY KEY NOT NULL,
  "swing_id" TEXT NOT NULL REFERENCES "swing"("id") ON DELETE CASCADE,
  "frame" INTEGER NOT NULL,
  "label" TEXT NOT NULL,
  "created_at" TEXT NOT NULL,
  "updated_at" TEXT NOT NULL,
  "deleted_at" TEXT
))");
    c.execute(R"(CREATE INDEX "idx_marker_swing" ON "marker"("swing_id"))");
}

// Each row keeps all its frames as one JSON text. This table gets no revision columns in any later
// step, which matches its entry in LibraryTables.
void v4PoseTrack(Connection& c)
{
    c.execute(R"(CREATE TABLE "pose_track" (
  "id" TEXT PRIMARY KEY NOT NULL,
  "created_at" TEXT NOT NULL,
  "updated_at" TEXT NOT NULL,
  "deleted_at" TEXT,
  "swing_id" TEXT NOT NULL REFERENCES "swing"("id") ON DELETE CASCADE,
  "model_identifier" TEXT NOT NULL,
  "detected_frame_count" INTEGER NOT NULL,
  "frames_json" TEXT NOT NULL
))");
    c.execute(R"(CREATE INDEX "idx_pose_track_swing" ON "pose_track"("swing_id"))");
    setVersion(c, 4);
}

void v5ShaftPlacement(Connection& c)
{
    c.execute(R"(CREATE TABLE "shaft_placement" (
  "id" TEXT PRIMARY KEY NOT NULL,
  "created_at" TEXT NOT NULL,
  "updated_at" TEXT NOT NULL,
  "deleted_at" TEXT,
  "swing_id" TEXT NOT NULL REFERENCES "swing"("id") ON DELETE CASCADE,
  "frame" INTEGER NOT NULL,
  "grip_x" DOUBLE NOT NULL,
  "grip_y" DOUBLE NOT NULL,
  "head_x" DOUBLE NOT NULL,
  "head_y" DOUBLE NOT NULL,
  "is_suggested" BOOLEAN NOT NULL DEFAULT 0
))");
    // Finds a swing's placements by frame; being not unique, it does not itself refuse two rows on
    // one frame.
    c.execute(
        R"(CREATE INDEX "idx_shaft_placement_swing" ON "shaft_placement"("swing_id", "frame"))");
    setVersion(c, 5);
}

void v11Revisions(Connection& c)
{
    // Shaft placements are not in this list; they get the same two columns in the fourteenth step.
    // Existing rows keep a NULL revision here.
    for (const char* table : {"session", "swing", "marker"}) {
        addColumn(c, table, "revision_counter", "INTEGER");
        addColumn(c, table, "revision_device", "TEXT");
    }
    c.execute(R"(CREATE TABLE "library_metadata" (
  "key" TEXT PRIMARY KEY NOT NULL,
  "value" TEXT NOT NULL
))");
    setVersion(c, 11);
}

// Marking a swing deleted does not cascade, so its pose tracks could stay live. This marks every
// live track whose swing is marked deleted or is gone, and keeps the rows themselves.
void v12OrphanedPoseTracks(Connection& c)
{
    // Taken once and bound to both placeholders, so deleted_at and updated_at agree across all the
    // rows changed. Tracks already marked keep their earlier times.
    auto now = Timestamp::now();
    c.execute("UPDATE pose_track SET deleted_at = ?, updated_at = ?\n"
              "WHERE deleted_at IS NULL\n"
              "  AND swing_id NOT IN (SELECT id FROM swing WHERE deleted_at IS NULL)",
              {now, now});
    setVersion(c, 12);
}

} // namespace

Migrator LibraryMigrations::migrator()
{
    // The identifiers are what a library records as applied, so renaming or reordering one makes
    // existing libraries look as if they had gaps. A new step goes at the end, with schemaVersion
    // raised to match: a step writing 15 while schemaVersion is 14 would make the next open throw
    // TooNewError.
    Migrator m;
    m.registerMigration("v1_initial", v1Initial);
    m.registerMigration("v2_source_fingerprint", [](Connection& c) {
        addColumn(c, "session", "source_fingerprint", "TEXT");
    });
    // Once this has run, LibraryDatabase::migrate takes the file as its own and refuses a record
    // of migrations with gaps or with none.
    m.registerMigration("v3_stamp_identity", [](Connection& c) {
        c.execute("PRAGMA application_id = " + std::to_string(LibraryIdentity::applicationID));
        setVersion(c, 3);
    });
    m.registerMigration("v4_pose_track", v4PoseTrack);
    m.registerMigration("v5_shaft_placement", v5ShaftPlacement);
    m.registerMigration("v6_impact_offset", [](Connection& c) {
        addColumn(c, "session", "impact_offset_frames", "INTEGER");
        addColumn(c, "swing", "impact_detected_frame", "INTEGER");
        addColumn(c, "swing", "impact_sounds_like_contact", "BOOLEAN");
        setVersion(c, 6);
    });
    m.registerMigration("v7_swing_club", [](Connection& c) {
        addColumn(c, "swing", "club", "TEXT");
        setVersion(c, 7);
    });
    m.registerMigration("v8_shot_data", [](Connection& c) {
        addColumn(c, "session", "sim_profile", "TEXT");
        addColumn(c, "swing", "shot_data", "TEXT");
        setVersion(c, 8);
    });
    m.registerMigration("v9_coaching", [](Connection& c) {
        addColumn(c, "swing", "coaching", "TEXT");
        setVersion(c, 9);
    });
    m.registerMigration("v10_session_coaching", [](Connection& c) {
        addColumn(c, "session", "coaching", "TEXT");
        setVersion(c, 10);
    });
    m.registerMigration("v11_revisions", v11Revisions);
    m.registerMigration("v12_orphaned_pose_tracks", v12OrphanedPoseTracks);
    m.registerMigration("v13_inferred_impact", [](Connection& c) {
        addColumn(c, "swing", "impact_is_inferred", "BOOLEAN");
        setVersion(c, 13);
    });
    // Writes 14, the value schemaVersion holds, so a fully migrated library passes the version
    // check at opening.
    m.registerMigration("v14_shaft_placement_revisions", [](Connection& c) {
        addColumn(c, "shaft_placement", "revision_counter", "INTEGER");
        addColumn(c, "shaft_placement", "revision_device", "TEXT");
        setVersion(c, 14);
    });
    return m;
}

} // namespace Persistence
