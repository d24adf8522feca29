#include "ArchiveTestSupport.h"
#include "LibraryTestSupport.h"

#include "App/AppEnvironment.h"
#include "App/LibraryViewModel.h"
#include "LibraryArchive/LibraryExporter.h"
#include "LibraryArchive/LibraryImporter.h"
#include "Persistence/PoseRepository.h"
#include "Persistence/SessionStamp.h"
#include "Persistence/ShaftPlacementRepository.h"
#include "SwingModel/ShaftPlacementRecord.h"
#include "SwingModel/Uuid.h"
#include "Sync/LibrarySync.h"
#include "Sync/SyncPayload.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;

// A library holding rows from before the doors checked them: written by the library itself,
// then given the identifiers a phone once sent, in lower case.
class LegacyRows : public LibraryTest::LibraryFixture {
protected:
    static constexpr std::size_t movieBytes = 10'000;
    MediaFixtures::TempFolder outside;
    SwingModel::SessionRecord session = addSession("Range");
    SwingModel::SwingRecord swing = addSwing(session.id, 0, 0, movieBytes);

    void SetUp() override
    {
        const auto now = Persistence::Timestamp::now();
        environment->markers().save(
            {SwingModel::Uuid::random(), swing.id, 12, "Top", now, now, std::nullopt});
        Persistence::ShaftPlacementRepository(environment->database())
            .save({5, {0.4, 0.5}, {0.6, 0.9}, false}, swing.id);
        // A retired detection and the living one.
        const Persistence::PoseRepository poses(environment->database());
        poses.save({swing.id, {}, "pose-model-1", 30});
        poses.save({swing.id, {}, "pose-model-2", 60});
    }

    fs::path mediaFolder() const { return home.libraryRoot() / "Media"; }

    // Every stored row of the library, as the sqlite3 command line quotes it.
    std::string rows() const
    {
        return rowsOf(home.libraryRoot(), " SELECT * FROM library_metadata;");
    }
    static std::string rowsOf(const fs::path& root, const std::string& also = "")
    {
        return MediaFixtures::run(
            "sqlite3 -readonly -quote " + MediaFixtures::quoted(root / "library.sqlite") + " " +
            MediaFixtures::quoted("SELECT * FROM session; SELECT * FROM swing; SELECT * FROM "
                                  "marker; SELECT * FROM shaft_placement; SELECT * FROM "
                                  "pose_track;" +
                                  also));
    }

    // The library closed, `statements` run on its database from outside, and opened again as
    // the application opens it.
    void reopenWith(const std::string& statements)
    {
        model.reset();
        environment.reset();
        sql(statements);
        environment = std::make_shared<App::AppEnvironment>(home.libraryRoot());
        model = std::make_unique<App::LibraryViewModel>(environment, settings.get());
    }

    // The library closed, its identifiers written in lower case from outside (then `also` and
    // `beside`, on its database and its folders), and opened again as the application opens it.
    void lowerCaseAndReopen(const std::string& also = "", const std::function<void()>& beside = {})
    {
        model.reset();
        environment.reset();
        sql("PRAGMA foreign_keys = OFF;"
            "UPDATE library_metadata SET value = lower(value) WHERE key = 'device_id';"
            "UPDATE session SET id = lower(id), revision_device = lower(revision_device);"
            "UPDATE swing SET proxy_path = replace(proxy_path, id, lower(id)), id = lower(id), "
            "  session_id = lower(session_id), revision_device = lower(revision_device);"
            "UPDATE marker SET id = lower(id), swing_id = lower(swing_id), "
            "  revision_device = lower(revision_device);"
            "UPDATE shaft_placement SET id = lower(id), swing_id = lower(swing_id), "
            "  revision_device = lower(revision_device);"
            "UPDATE pose_track SET id = lower(id), swing_id = lower(swing_id);" +
            also);
        fs::rename(mediaFolder() / swing.id, mediaFolder() / lowerCase(swing.id));
        if (beside)
            beside();
        environment = std::make_shared<App::AppEnvironment>(home.libraryRoot());
        model = std::make_unique<App::LibraryViewModel>(environment, settings.get());
    }

    static std::string lowerCase(std::string text)
    {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    // Exports the open library, then imports the archive as a new library beside it.
    fs::path exportAndImport(const std::string& name) const
    {
        const auto archive = outside / (name + ".zip");
        LibraryArchive::LibraryExporter().exportLibrary(
            environment->libraryRoot(), environment->database(), archive, {"1.0", "1"});
        const auto root = outside / name;
        LibraryArchive::LibraryImporter importer;
        importer.commit(importer.prepare(archive, root), root);
        return root;
    }

    // What the library offers a phone, and what the phone's door says of it.
    std::optional<std::string> offerProblem() const
    {
        return Sync::payloadProblem(
            Sync::withoutRefusedDeletions(Sync::LibrarySync(environment->database()).payload()));
    }

    // The sentence naming a row of the session "Range" as the golfer knows it: `how` the row
    // stands to the session ("It is ", "It belongs to Swing 1 of ").
    std::string known(const std::string& how) const
    {
        return how + "the session \u201cRange\u201d of " +
               Persistence::SessionStamp::label(session.capturedAt, session.createdAt)
                   .value_or("") +
               ".";
    }
    std::string theSwing() const { return known("It is Swing 1 of "); }
    std::string ofTheSwing() const { return known("It belongs to Swing 1 of "); }

    // The export refuses the library, naming the row as the golfer knows it (`named`), and
    // writes nothing; the offer to a phone is refused for it too when the row is one a phone is
    // offered.
    void expectRefused(const std::string& refusal, const std::string& named, bool offered = true)
    {
        const auto archive = outside / "refused.zip";
        try {
            LibraryArchive::LibraryExporter().exportLibrary(
                environment->libraryRoot(), environment->database(), archive, {"1.0", "1"});
            ADD_FAILURE() << "exported";
        } catch (const LibraryArchive::UnexportableRow& e) {
            EXPECT_EQ(std::string(e.what()),
                      "This library holds a row that no library could import, so no archive was "
                      "written. " +
                          refusal + " " + named);
        }
        EXPECT_FALSE(fs::exists(archive));
        EXPECT_EQ(ArchiveTest::entriesNamed(outside.path(), ".swing-export-"),
                  std::vector<fs::path>{});
        EXPECT_EQ(offerProblem(), offered ? std::optional(refusal) : std::nullopt);
    }

    // As `expectRefused`; once `remove` deleted the row, both go on and the archive imports.
    void refusedUntilRemoved(const std::string& refusal, const std::string& named,
                             const std::function<void()>& remove, bool offered = true)
    {
        expectRefused(refusal, named, offered);
        remove();
        EXPECT_EQ(offerProblem(), std::nullopt);
        const auto imported = exportAndImport("kept");
        App::AppEnvironment restored(imported);
        EXPECT_EQ(Sync::payloadProblem(Sync::LibrarySync(restored.database()).payload()),
                  std::nullopt);
    }

    // The library's swing, as the golfer deletes it.
    void deleteSwing(const std::string& id)
    {
        model->reload();
        model->deleteSwing(*environment->swings().fetch(id));
    }
};

} // namespace

// A UUID in another case is the same identifier: the library mends it when it opens, with
// every reference to it and the swing's media folder, so its own archive imports and it syncs.
TEST_F(LegacyRows, IdentifiersInAnotherCaseAreMendedWhenTheLibraryOpens)
{
    const auto before = rows();
    lowerCaseAndReopen();
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(ArchiveTest::readFile(home.libraryRoot() / swing.proxyPath),
              std::string(movieBytes, 'p'));
    EXPECT_FALSE(fs::exists(home.libraryRoot() / "Media" / lowerCase(swing.id)));

    // A process killed between the mend and the move of the folder: the next opening moves it.
    model.reset();
    environment.reset();
    fs::rename(home.libraryRoot() / "Media" / swing.id,
               home.libraryRoot() / "Media" / lowerCase(swing.id));
    environment = std::make_shared<App::AppEnvironment>(home.libraryRoot());
    EXPECT_EQ(ArchiveTest::readFile(home.libraryRoot() / swing.proxyPath),
              std::string(movieBytes, 'p'));
    EXPECT_EQ(rows(), before);

    EXPECT_EQ(offerProblem(), std::nullopt);
    const auto imported = exportAndImport("restored");
    App::AppEnvironment restored(imported);
    EXPECT_EQ(restored.swings().fetch(swing.id)->proxyPath, swing.proxyPath);
    EXPECT_TRUE(fs::is_regular_file(imported / swing.proxyPath));
}

// An owner stored under its identifier in lower case while the rows that belong to it name it in
// upper case: the identifier is mended before the rows of no owner are marked deleted, so none
// of them is taken for one.
TEST_F(LegacyRows, RowsNamingTheirOwnerInAnotherCaseLoseNothingAtOpening)
{
    const auto before = rows();
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"swing", "UPDATE swing SET proxy_path = replace(proxy_path, id, lower(id)), "
                  "id = lower(id);"},
        {"session", "UPDATE session SET id = lower(id);"},
    };
    for (const auto& [name, statements] : cases) {
        SCOPED_TRACE(name);
        model.reset();
        environment.reset();
        sql("PRAGMA foreign_keys = OFF;" + statements);
        if (std::string(name) == "swing")
            fs::rename(mediaFolder() / swing.id, mediaFolder() / lowerCase(swing.id));
        environment = std::make_shared<App::AppEnvironment>(home.libraryRoot());
        model = std::make_unique<App::LibraryViewModel>(environment, settings.get());
        EXPECT_EQ(rows(), before);
        EXPECT_EQ(environment->markers().fetchAll(swing.id).size(), 1u);
    }
}

namespace {

// Rows an older version stored with identifiers that are no UUIDs at all, alone and together,
// and a swing it deleted without them.
struct RowsWithoutUuids {
    std::string name;
    bool marker = false;
    bool drawing = false;
    bool shaft = false;
    bool track = false;
    bool swingDeleted = false;
    // The library's own device identifier, which stamped its rows.
    bool device = false;

    std::string statements() const
    {
        std::string sql;
        if (device) {
            sql += "UPDATE library_metadata SET value = 'legacy-device' WHERE key = 'device_id';";
            for (const char* table : {"session", "swing", "marker", "shaft_placement"})
                sql += std::string("UPDATE ") + table +
                       " SET revision_device = 'legacy-device' WHERE revision_device IS NOT NULL;";
        }
        if (marker)
            sql += "INSERT INTO marker (id, swing_id, frame, label, created_at, updated_at) "
                   "SELECT 'legacy-marker-7', id, 3, 'Old', created_at, updated_at FROM swing;";
        if (drawing)
            sql += R"(UPDATE swing SET annotations_json = '{"schemaVersion":1,"annotations":)"
                   R"([{"id":"legacy-drawing-2","kind":"line","points":[{"x":0.1,"y":0.2},)"
                   R"({"x":0.3,"y":0.4}],"style":{"color":"#FFD400FF","width":2},)"
                   R"("binding":{"all":{}},"opacity":1}]}';)";
        if (shaft)
            sql += "INSERT INTO shaft_placement (id, created_at, updated_at, swing_id, frame, "
                   "grip_x, grip_y, head_x, head_y, is_suggested) SELECT 'legacy-shaft-8', "
                   "created_at, updated_at, id, 8, 0.4, 0.5, 0.6, 0.9, 0 FROM swing;";
        if (track)
            sql += "INSERT INTO pose_track (id, created_at, updated_at, swing_id, "
                   "model_identifier, detected_frame_count, frames_json) SELECT "
                   "'legacy-pose-track', '2001-01-01T00:00:00.000Z', '2001-01-01T00:00:00.000Z', "
                   "id, 'pose-model-0', 0, '[]' FROM swing;";
        if (swingDeleted)
            sql += "UPDATE swing SET deleted_at = updated_at;";
        return sql;
    }
};

void PrintTo(const RowsWithoutUuids& rows, std::ostream* out)
{
    *out << rows.name;
}

const RowsWithoutUuids rowsWithoutUuids[] = {
    {"AMarker", true, false, false, false, false},
    {"ADrawing", false, true, false, false, false},
    {"AShaftPlacement", false, false, true, false, false},
    {"APoseTrack", false, false, false, true, false},
    {"TheDeviceIdentifier", false, false, false, false, false, true},
    {"AllTogether", true, true, true, true, false, true},
    {"AllTogetherOfASwingDeletedWithoutThem", true, true, true, true, true, true},
};

class OlderRows : public LegacyRows, public ::testing::WithParamInterface<RowsWithoutUuids> {
protected:
    std::optional<std::string> text(const std::string& query) const
    {
        return environment->database().writer().read(
            [&](Persistence::Connection& c) { return c.fetchText(query); });
    }
};

} // namespace

// What an older version stored under identifiers no door takes is mended when the library
// opens: each row keeps what it holds under an identifier of the library's own form, a row of a
// deleted swing is deleted with it, and the library is backed up, restored whole and offered to
// a phone.
TEST_P(OlderRows, AreMendedAtOpeningSoTheLibraryIsBackedUpRestoredAndOffered)
{
    const auto& older = GetParam();
    reopenWith(older.statements());

    const auto isUuid = [](const std::optional<std::string>& id) {
        return id && SwingModel::Uuid::isUpperCaseText(*id);
    };
    if (older.marker) {
        EXPECT_TRUE(isUuid(text("SELECT id FROM marker WHERE label = 'Old' AND frame = 3")));
    }
    if (older.shaft) {
        EXPECT_EQ(text("SELECT id FROM shaft_placement WHERE frame = 8"),
                  SwingModel::ShaftPlacementRecord::identity(swing.id, 8));
    }
    if (older.track) {
        EXPECT_TRUE(isUuid(text("SELECT id FROM pose_track WHERE model_identifier = "
                                "'pose-model-0'")));
    }
    // A drawing's identifier names it within its swing alone, and every door takes it as it is.
    if (older.drawing) {
        EXPECT_EQ(text("SELECT json_extract(annotations_json, '$.annotations[0].id') FROM swing"),
                  "legacy-drawing-2");
    }
    if (older.device) {
        EXPECT_TRUE(isUuid(text("SELECT value FROM library_metadata WHERE key = 'device_id'")));
        EXPECT_EQ(text("SELECT group_concat(revision_device) FROM (SELECT revision_device FROM "
                       "session UNION ALL SELECT revision_device FROM swing UNION ALL SELECT "
                       "revision_device FROM marker UNION ALL SELECT revision_device FROM "
                       "shaft_placement) WHERE revision_device <> (SELECT value FROM "
                       "library_metadata WHERE key = 'device_id')"),
                  std::nullopt);
    }
    const char* living = "SELECT group_concat(id) FROM (SELECT id FROM marker WHERE deleted_at IS "
                         "NULL UNION ALL SELECT id FROM shaft_placement WHERE deleted_at IS NULL "
                         "UNION ALL SELECT id FROM pose_track WHERE deleted_at IS NULL)";
    if (older.swingDeleted) {
        EXPECT_EQ(text(living), std::nullopt);
    }

    EXPECT_EQ(offerProblem(), std::nullopt);
    const auto stored = rowsOf(home.libraryRoot());
    const auto imported = exportAndImport("restored");
    EXPECT_EQ(rowsOf(imported), stored);
    App::AppEnvironment restored(imported);
    EXPECT_EQ(Sync::payloadProblem(Sync::LibrarySync(restored.database()).payload()), std::nullopt);
    EXPECT_EQ(rowsOf(imported), stored);
}

INSTANTIATE_TEST_SUITE_P(WithoutUuids, OlderRows, ::testing::ValuesIn(rowsWithoutUuids),
                         [](const auto& info) { return info.param.name; });

namespace {

// A row of a swing that no opening can mend, and what the export says of it.
struct UnmendableRow {
    std::string name;
    std::string statements;
    std::string refusal;
    // Whether a phone is offered rows of its kind.
    bool offered = true;
};

void PrintTo(const UnmendableRow& row, std::ostream* out)
{
    *out << row.name;
}

const UnmendableRow markerBeforeTheSwing{
    "AMarkerBeforeTheSwing",
    "INSERT INTO marker (id, swing_id, frame, label, created_at, updated_at) SELECT "
    "substr(id, 1, 24) || '0000000000AB', id, -1, 'Old', created_at, updated_at FROM swing "
    "WHERE deleted_at IS NULL;",
    "A marker row has a frame outside what any swing can hold."};

const UnmendableRow unmendableRows[] = {
    markerBeforeTheSwing,
    {"AShaftFarOutsideThePicture", "UPDATE shaft_placement SET grip_x = 5000;",
     "A shaft placement row has a grip too far outside the picture."},
    {"APoseTrackThatCannotBeRead",
     "UPDATE pose_track SET frames_json = 'not poses' WHERE deleted_at IS NULL;",
     "A pose track row has poses the library cannot read.", false},
};

class UnmendableRows : public LegacyRows, public ::testing::WithParamInterface<UnmendableRow> {};

} // namespace

// What has no one right form is named by the export, by the swing the golfer sees it under, and
// by the offer to a phone. Deleting that swing, or its session, through the window takes the row
// along: the next export and offer go through, and the archive imports.
TEST_P(UnmendableRows, AreNamedByTheirSwingAndDeletingTheSwingOrSessionLetsTheLibraryGoOn)
{
    const auto& row = GetParam();
    for (const bool wholeSession : {false, true}) {
        SCOPED_TRACE(wholeSession ? "the session deleted" : "the swing deleted");
        if (wholeSession) {
            session = addSession("Range");
            swing = addSwing(session.id, 0, 0, movieBytes);
            SetUp();
        }
        reopenWith(row.statements);
        refusedUntilRemoved(
            row.refusal, ofTheSwing(),
            [&] {
                if (wholeSession) {
                    model->reload();
                    model->deleteSession(*environment->sessions().fetch(session.id));
                } else {
                    deleteSwing(swing.id);
                }
            },
            row.offered);
        // None of the swing's rows is living any more, after a restart too.
        reopenWith("");
        EXPECT_EQ(environment->database().writer().read([&](Persistence::Connection& c) {
            return c.fetchInt64(
                "SELECT (SELECT COUNT(*) FROM marker WHERE swing_id = ?1 AND deleted_at IS NULL) "
                "+ (SELECT COUNT(*) FROM shaft_placement WHERE swing_id = ?1 AND deleted_at IS "
                "NULL) + (SELECT COUNT(*) FROM pose_track WHERE swing_id = ?1 AND deleted_at IS "
                "NULL)",
                {swing.id});
        }),
                  0);
        fs::remove_all(outside / "kept");
        fs::remove(outside / "kept.zip");
    }
}

INSTANTIATE_TEST_SUITE_P(Named, UnmendableRows, ::testing::ValuesIn(unmendableRows),
                         [](const auto& info) { return info.param.name; });

// A session in lower case whose upper case another session holds is two rows, not one mended:
// deleting it, as the golfer deletes a session with its swings, lets the library go on.
TEST_F(LegacyRows, ASessionThatCannotTakeItsUpperCaseIsNamedAndDeletingItLetsTheLibraryGoOn)
{
    lowerCaseAndReopen("INSERT INTO session (id, created_at, updated_at, title, "
                       "source_video_path) SELECT upper(id), created_at, updated_at, 'Twin', "
                       "source_video_path FROM session;");
    const auto legacy = lowerCase(session.id);
    refusedUntilRemoved("A session row has an identifier that is not a UUID.", known("It is "),
                        [&] {
                            model->reload();
                            model->deleteSession(*environment->sessions().fetch(legacy));
                        });
    EXPECT_EQ(environment->sessions().fetch(session.id)->title, "Twin");
}

namespace {

// A library an older version left, beside its rows in lower case: what else its database and
// its media folder hold, and what the opening makes of the swing. A swing is mended only when
// its movie goes with it; a swing left as it is is named by the export and the offer to a
// phone, and deleting it lets both go on.
struct OlderLibrary {
    std::string name;
    // On the library's database, after its rows were written in lower case.
    std::string also;
    // On its media folder, given the swing's identifier as stored before and after.
    std::function<void(const fs::path& media, const std::string& upper, const std::string& lower)>
        beside;
    // The sentence refusing the row left as it was, and whose row (the swing's or its living
    // pose track's); no sentence when everything is taken.
    std::optional<std::string> refusal;
    bool namesThePoseTrack = false;
};

void PrintTo(const OlderLibrary& library, std::ostream* out)
{
    *out << library.name;
}

void write(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

const std::string otherFile = "other";

const OlderLibrary olderLibraries[] = {
    {"PoseTracksInLowerCase", "", {}, std::nullopt},
    {"AnotherFileInTheUpperCaseFolder", "",
     [](const fs::path& media, const std::string& upper, const std::string&) {
         fs::create_directory(media / upper);
         write(media / upper / "notes.txt", otherFile);
     },
     std::nullopt},
    {"AnotherMovieOfTheSameNameInTheUpperCaseFolder", "",
     [](const fs::path& media, const std::string& upper, const std::string&) {
         fs::create_directory(media / upper);
         write(media / upper / "proxy.mov", otherFile);
     },
     "A swing row has an identifier that is not a UUID."},
    {"AMovieNotArrivedWhoseNameTheUpperCaseFolderHolds", "",
     [](const fs::path& media, const std::string& upper, const std::string& lower) {
         fs::remove_all(media / lower);
         fs::create_directory(media / upper);
         write(media / upper / "proxy.mov", otherFile);
     },
     "A swing row has an identifier that is not a UUID."},
    {"AFileWhereTheUpperCaseFolderWouldBe", "",
     [](const fs::path& media, const std::string& upper, const std::string&) {
         write(media / upper, otherFile);
     },
     "A swing row has an identifier that is not a UUID."},
    {"APoseTrackWhoseUpperCaseAnotherHolds",
     "INSERT INTO pose_track SELECT upper(id), created_at, updated_at, deleted_at, swing_id, "
     "model_identifier, detected_frame_count, frames_json FROM pose_track WHERE deleted_at IS "
     "NULL;",
     {},
     "A pose track row has an identifier that is not a UUID.",
     true},
};

class OlderLibraries : public LegacyRows, public ::testing::WithParamInterface<OlderLibrary> {
protected:
    // Every row as the library wrote it, before it was written in lower case, and the swing's
    // own movie in its folder; every later offer, export and import works, and so does the
    // library restored from its archive.
    void expectTaken(const std::string& rowsAsWritten)
    {
        EXPECT_EQ(rows(), rowsAsWritten);
        EXPECT_EQ(ArchiveTest::readFile(home.libraryRoot() / swing.proxyPath),
                  std::string(movieBytes, 'p'));
        EXPECT_FALSE(fs::exists(mediaFolder() / lowerCase(swing.id)));
        EXPECT_EQ(offerProblem(), std::nullopt);

        const auto imported = exportAndImport("restored");
        App::AppEnvironment restored(imported);
        EXPECT_EQ(ArchiveTest::readFile(imported / restored.swings().fetch(swing.id)->proxyPath),
                  std::string(movieBytes, 'p'));
        EXPECT_EQ(Persistence::PoseRepository(restored.database()).fetch(swing.id)->modelIdentifier,
                  "pose-model-2");
        EXPECT_EQ(Sync::payloadProblem(Sync::LibrarySync(restored.database()).payload()),
                  std::nullopt);
        LibraryArchive::LibraryExporter().exportLibrary(imported, restored.database(),
                                                        outside / "again.zip", {"1.0", "1"});
        EXPECT_TRUE(fs::is_regular_file(outside / "again.zip"));
    }
};

} // namespace

TEST_P(OlderLibraries, EachSwingKeepsItsOwnMovieAndEveryRowIsTakenOrNamed)
{
    const auto& library = GetParam();
    const auto before = rows();
    const auto lower = lowerCase(swing.id);
    const auto upperFolder = mediaFolder() / swing.id;
    lowerCaseAndReopen(library.also, [&] {
        if (library.beside)
            library.beside(mediaFolder(), swing.id, lower);
    });

    if (!library.refusal) {
        expectTaken(before);
        if (library.beside) {
            EXPECT_EQ(ArchiveTest::readFile(upperFolder / "notes.txt"), otherFile);
        }
        return;
    }
    if (library.namesThePoseTrack) {
        // Deleting its swing retires the track.
        refusedUntilRemoved(
            *library.refusal, ofTheSwing(), [&] { deleteSwing(swing.id); }, false);
        return;
    }

    // The swing keeps its identifier and its own movie, or none while it has not arrived; the
    // other file stays as it was.
    const bool movieArrived = fs::exists(mediaFolder() / lower);
    const auto otherPath = fs::is_directory(upperFolder) ? upperFolder / "proxy.mov" : upperFolder;
    const auto kept = environment->swings().fetch(lower);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->proxyPath, "Media/" + lower + "/proxy.mov");
    EXPECT_EQ(fs::exists(home.libraryRoot() / kept->proxyPath), movieArrived);
    if (movieArrived) {
        EXPECT_EQ(ArchiveTest::readFile(home.libraryRoot() / kept->proxyPath),
                  std::string(movieBytes, 'p'));
    }
    EXPECT_EQ(ArchiveTest::readFile(otherPath), otherFile);
    EXPECT_FALSE(environment->swings().fetch(swing.id));
    expectRefused(*library.refusal, theSwing());

    // The other file belongs to no swing: once reclaimed, the next opening mends the swing.
    model->reload();
    model->reclaimOrphanedMedia();
    EXPECT_FALSE(fs::exists(upperFolder));
    model.reset();
    environment.reset();
    environment = std::make_shared<App::AppEnvironment>(home.libraryRoot());
    model = std::make_unique<App::LibraryViewModel>(environment, settings.get());
    if (movieArrived) {
        expectTaken(before);
    } else {
        EXPECT_EQ(rows(), before);
        EXPECT_EQ(offerProblem(), std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(Kept, OlderLibraries, ::testing::ValuesIn(olderLibraries),
                         [](const auto& info) { return info.param.name; });

// The swing's movie goes into a folder of its identifier that holds other files one rename at
// a time: an opening killed after the database was mended, or after the last move, is finished
// by the next one.
TEST_F(LegacyRows, AFolderMergeKilledAtAnyStepIsFinishedByTheNextOpening)
{
    const auto before = rows();
    const auto lower = lowerCase(swing.id);
    const auto upper = mediaFolder() / swing.id;
    lowerCaseAndReopen("", [&] {
        fs::create_directory(upper);
        write(upper / "notes.txt", otherFile);
    });
    const std::vector<std::pair<std::string, std::function<void()>>> killedAfter = {
        {"the write",
         [&] {
             fs::create_directory(mediaFolder() / lower);
             fs::rename(upper / "proxy.mov", mediaFolder() / lower / "proxy.mov");
         }},
        {"the last move", [&] { fs::create_directory(mediaFolder() / lower); }},
    };
    for (const auto& [step, kill] : killedAfter) {
        SCOPED_TRACE(step);
        model.reset();
        environment.reset();
        kill();
        environment = std::make_shared<App::AppEnvironment>(home.libraryRoot());
        EXPECT_EQ(rows(), before);
        EXPECT_EQ(ArchiveTest::readFile(home.libraryRoot() / swing.proxyPath),
                  std::string(movieBytes, 'p'));
        EXPECT_EQ(ArchiveTest::readFile(upper / "notes.txt"), otherFile);
        EXPECT_FALSE(fs::exists(mediaFolder() / lower));
    }
}

// A library whose media were moved to another disk, the lower-case folder of a swing left as a
// link to where they went: the link is moved to the upper-case name, never followed, so the
// swing shows its own movie through it after every opening, a second one too, and while the
// disk is away. Where the link cannot take the name, the swing keeps its identifier and the
// link. The export, which follows no link, writes the swing without its movie, as it writes a
// swing whose upper-case folder is a link, and the archive imports with the swing waiting for
// its video.
TEST_F(LegacyRows, ALowerCaseFolderThatIsALinkKeepsTheSwingsMovie)
{
    const auto before = rows();
    const auto lower = lowerCase(swing.id);
    const auto disk = outside / "disk";
    const auto moved = disk / lower;
    const std::string movie(movieBytes, 'p');
    // The media moved to the disk, a link left in their place.
    const auto linkToTheDisk = [&](const fs::path& link) {
        fs::create_directories(disk);
        fs::rename(mediaFolder() / lower, moved);
        fs::create_directory_symlink(moved, link);
    };
    struct Case {
        const char* what;
        std::function<void()> beside;
        // Whether the swing keeps its lower-case identifier (the last case).
        bool kept;
    };
    const std::vector<Case> cases = {
        {"the link opened for the first time", [&] { linkToTheDisk(mediaFolder() / lower); },
         false},
        {"the disk away when the library opens",
         [&] {
             linkToTheDisk(mediaFolder() / lower);
             fs::rename(disk, outside / "away");
         },
         false},
        {"another file in a folder of the upper-case name",
         [&] {
             linkToTheDisk(mediaFolder() / lower);
             fs::create_directory(mediaFolder() / swing.id);
             write(mediaFolder() / swing.id / "notes.txt", otherFile);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lowerCaseAndReopen("", c.beside);
        if (fs::exists(outside / "away"))
            fs::rename(outside / "away", disk);
        const auto id = c.kept ? lower : swing.id;
        const auto stored = environment->swings().fetch(id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->proxyPath, "Media/" + id + "/proxy.mov");
        EXPECT_EQ(ArchiveTest::readFile(home.libraryRoot() / stored->proxyPath), movie);
        EXPECT_EQ(fs::read_symlink(mediaFolder() / id), moved);
        EXPECT_EQ(ArchiveTest::readFile(moved / "proxy.mov"), movie);
        if (c.kept) {
            // The last case: nothing is put back.
            EXPECT_EQ(ArchiveTest::readFile(mediaFolder() / swing.id / "notes.txt"), otherFile);
            expectRefused("A swing row has an identifier that is not a UUID.", theSwing());
            continue;
        }
        EXPECT_EQ(rows(), before);
        EXPECT_FALSE(fs::exists(fs::symlink_status(mediaFolder() / lower)));

        // A library a version before this one mended, the link left under the old name: the
        // next opening moves it.
        model.reset();
        environment.reset();
        fs::rename(mediaFolder() / swing.id, mediaFolder() / lower);
        environment = std::make_shared<App::AppEnvironment>(home.libraryRoot());
        model = std::make_unique<App::LibraryViewModel>(environment, settings.get());
        EXPECT_EQ(rows(), before);
        EXPECT_EQ(ArchiveTest::readFile(home.libraryRoot() / swing.proxyPath), movie);
        EXPECT_EQ(fs::read_symlink(mediaFolder() / swing.id), moved);

        EXPECT_EQ(offerProblem(), std::nullopt);
        const auto imported = exportAndImport("restored");
        App::AppEnvironment restored(imported);
        EXPECT_EQ(restored.swings().fetch(swing.id)->proxyPath, swing.proxyPath);
        EXPECT_FALSE(fs::exists(imported / swing.proxyPath));
        EXPECT_EQ(ArchiveTest::readFile(moved / "proxy.mov"), movie);
        fs::remove_all(imported);
        fs::remove(outside / "restored.zip");

        // Put back as it was for the next case.
        model.reset();
        environment.reset();
        fs::remove(mediaFolder() / swing.id);
        fs::rename(moved, mediaFolder() / swing.id);
    }
}

// A swing deleted on the phone takes the rows it owns here along, the refused one included: none
// of them stops the export or the offer to a phone.
TEST_F(LegacyRows, RowsOfASwingThePhoneDeletedNeverStopTheExportOrTheOffer)
{
    reopenWith(markerBeforeTheSwing.statements);
    expectRefused(markerBeforeTheSwing.refusal, ofTheSwing());

    auto deletedOnThePhone = *environment->swings().fetch(swing.id);
    deletedOnThePhone.deletedAt = Persistence::Timestamp::now();
    deletedOnThePhone.revision = SwingModel::Revision{1'000'000, SwingModel::Uuid::random()};
    Sync::SyncPayload offer;
    offer.swings.push_back(deletedOnThePhone);
    ASSERT_EQ(Sync::LibrarySync(environment->database()).merge(offer), 1);
    ASSERT_EQ(environment->markers().fetchAll(swing.id).size(), 0u);

    EXPECT_EQ(offerProblem(), std::nullopt);
    const auto imported = exportAndImport("kept");
    App::AppEnvironment restored(imported);
    EXPECT_EQ(Sync::payloadProblem(Sync::LibrarySync(restored.database()).payload()), std::nullopt);
    EXPECT_FALSE(restored.swings().fetch(swing.id));
}
