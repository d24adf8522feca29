#include "ArchiveTestSupport.h"
#include "LibraryTestSupport.h"

#include "App/AppEnvironment.h"
#include "App/LibraryViewModel.h"
#include "LibraryArchive/LibraryExporter.h"
#include "LibraryArchive/LibraryImporter.h"
#include "Persistence/ShaftPlacementRepository.h"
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
    MediaFixtures::TempFolder outside;
    SwingModel::SessionRecord session = addSession("Range");
    SwingModel::SwingRecord swing = addSwing(session.id, 0, 0);

    void SetUp() override
    {
        const auto now = Persistence::Timestamp::now();
        environment->markers().save(
            {SwingModel::Uuid::random(), swing.id, 12, "Top", now, now, std::nullopt});
        Persistence::ShaftPlacementRepository(environment->database())
            .save({5, {0.4, 0.5}, {0.6, 0.9}, false}, swing.id);
    }

    // Every stored row of the library, as the sqlite3 command line quotes it.
    std::string rows() const
    {
        return MediaFixtures::run(
            "sqlite3 -readonly -quote " +
            MediaFixtures::quoted(home.libraryRoot() / "library.sqlite") + " " +
            MediaFixtures::quoted("SELECT * FROM session; SELECT * FROM swing; SELECT * FROM "
                                  "marker; SELECT * FROM shaft_placement; SELECT * FROM "
                                  "pose_track; SELECT * FROM library_metadata;"));
    }

    // The library closed, its identifiers written in lower case from outside, and opened again
    // as the application opens it.
    void lowerCaseAndReopen(const std::string& also = "")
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
            "  revision_device = lower(revision_device);" +
            also);
        fs::rename(home.libraryRoot() / "Media" / swing.id,
                   home.libraryRoot() / "Media" / lowerCase(swing.id));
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

    // The export refuses the library, naming the row, and writes nothing; the offer to a phone
    // is refused for it too. Once `remove` deleted the row, both go on and the archive imports.
    void refusedUntilRemoved(const std::string& refusal, const std::string& id,
                             const std::function<void()>& remove)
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
                          refusal + " Its identifier is \u201c" + id + "\u201d.");
        }
        EXPECT_FALSE(fs::exists(archive));
        EXPECT_EQ(ArchiveTest::entriesNamed(outside.path(), ".swing-export-"),
                  std::vector<fs::path>{});
        EXPECT_EQ(offerProblem(), refusal);

        remove();
        EXPECT_EQ(offerProblem(), std::nullopt);
        const auto imported = exportAndImport("kept");
        App::AppEnvironment restored(imported);
        EXPECT_EQ(Sync::payloadProblem(Sync::LibrarySync(restored.database()).payload()),
                  std::nullopt);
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
    EXPECT_EQ(ArchiveTest::readFile(home.libraryRoot() / swing.proxyPath), std::string(100, 'p'));
    EXPECT_FALSE(fs::exists(home.libraryRoot() / "Media" / lowerCase(swing.id)));

    // A process killed between the mend and the move of the folder: the next opening moves it.
    model.reset();
    environment.reset();
    fs::rename(home.libraryRoot() / "Media" / swing.id,
               home.libraryRoot() / "Media" / lowerCase(swing.id));
    environment = std::make_shared<App::AppEnvironment>(home.libraryRoot());
    EXPECT_EQ(ArchiveTest::readFile(home.libraryRoot() / swing.proxyPath), std::string(100, 'p'));
    EXPECT_EQ(rows(), before);

    EXPECT_EQ(offerProblem(), std::nullopt);
    const auto imported = exportAndImport("restored");
    App::AppEnvironment restored(imported);
    EXPECT_EQ(restored.swings().fetch(swing.id)->proxyPath, swing.proxyPath);
    EXPECT_TRUE(fs::is_regular_file(imported / swing.proxyPath));
}

// What has no one right form is named by the export before anything is written, and by the
// offer to a phone; deleting the row named lets both work again, and the archive imports.
TEST_F(LegacyRows, AMarkerWithoutAUuidIsNamedAndDeletingItLetsTheLibraryGoOn)
{
    const std::string legacy = "legacy-marker-7";
    lowerCaseAndReopen("INSERT INTO marker (id, swing_id, frame, label, created_at, updated_at) "
                       "SELECT '" +
                       legacy + "', id, 3, 'Old', created_at, updated_at FROM swing;");
    refusedUntilRemoved("A marker row has an identifier that is not a UUID.", legacy,
                        [&] { environment->markers().softDelete(legacy); });
}

// A session in lower case whose upper case another session holds is two rows, not one mended:
// deleting it, as the golfer deletes a session with its swings, lets the library go on.
TEST_F(LegacyRows, ASessionThatCannotTakeItsUpperCaseIsNamedAndDeletingItLetsTheLibraryGoOn)
{
    lowerCaseAndReopen("INSERT INTO session (id, created_at, updated_at, title, "
                       "source_video_path) SELECT upper(id), created_at, updated_at, 'Twin', "
                       "source_video_path FROM session;");
    const auto legacy = lowerCase(session.id);
    refusedUntilRemoved("A session row has an identifier that is not a UUID.", legacy, [&] {
        model->reload();
        model->deleteSession(*environment->sessions().fetch(legacy));
    });
    EXPECT_EQ(environment->sessions().fetch(session.id)->title, "Twin");
}
