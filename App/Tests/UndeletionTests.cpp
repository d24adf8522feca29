#include "LibraryTestSupport.h"

#include "LibraryArchive/LibraryExporter.h"
#include "LibraryArchive/LibraryImporter.h"
#include "Persistence/PoseRepository.h"
#include "Persistence/RecordMapping.h"
#include "Persistence/ShaftPlacementRepository.h"
#include "Sync/LibrarySync.h"

#include <gtest/gtest.h>

#include <map>

namespace {

namespace fs = std::filesystem;

// Every row of a library by identifier: what it holds, and whether it is living.
struct Snapshot {
    std::map<std::string, std::string> content;
    std::map<std::string, bool> living;

    static Snapshot of(const Persistence::LibraryDatabase& database)
    {
        Snapshot s;
        database.writer().read([&](Persistence::Connection& c) {
            for (const char* table :
                 {"session", "swing", "marker", "shaft_placement", "pose_track"}) {
                // Every column but the stamps a deletion and its undoing change.
                std::string columns;
                c.forEachRow("SELECT name FROM pragma_table_info(?)", {table},
                             [&](const Persistence::Row& row) {
                                 const auto name = row.text("name");
                                 if (name != "deleted_at" && name != "updated_at" &&
                                     !name.starts_with("revision_"))
                                     columns += (columns.empty() ? "" : " || ',' || ") +
                                                std::string("quote(\"") + name + "\")";
                             });
                c.forEachRow("SELECT id, deleted_at IS NULL AS living, " + columns +
                                 " AS content FROM " + table,
                             {}, [&](const Persistence::Row& row) {
                                 s.content[row.text("id")] = row.text("content");
                                 s.living[row.text("id")] = row.boolean("living");
                             });
            }
        });
        return s;
    }
};

// How the owner is deleted in the window and brought back in the imported library.
struct Way {
    const char* name;
    bool wholeSession = false;
    bool byPhone = false;
};

void PrintTo(const Way& way, std::ostream* out)
{
    *out << way.name;
}

// A session of two swings, each with three markers, two shaft placements and a pose track that
// replaced an earlier one; the first swing also with a marker the golfer deleted on its own.
class Undeletion : public LibraryTest::LibraryFixture, public ::testing::WithParamInterface<Way> {
protected:
    MediaFixtures::TempFolder outside;
    SwingModel::SessionRecord session = addSession("Range");
    SwingModel::SwingRecord swing = addSwing(session.id, 0, 0);
    SwingModel::SwingRecord other = addSwing(session.id, 1, 60);

    void SetUp() override
    {
        const Persistence::ShaftPlacementRepository shafts(environment->database());
        const Persistence::PoseRepository poses(environment->database());
        for (const auto& s : {swing, other}) {
            for (int frame : {10, 20, 30})
                environment->markers().save(marker(s.id, frame));
            shafts.save({5, {0.4, 0.5}, {0.6, 0.9}, false}, s.id);
            shafts.save({9, {0.3, 0.5}, {0.6, 0.8}, true}, s.id);
            poses.save({s.id, {}, "pose-model-1", 30});
            poses.save({s.id, {}, "pose-model-2", 60});
        }
        const auto own = marker(swing.id, 40);
        environment->markers().save(own);
        environment->markers().softDelete(own.id);
    }

    static SwingModel::MarkerRecord marker(const std::string& swingID, std::int64_t frame)
    {
        const auto now = Persistence::Timestamp::now();
        return {SwingModel::Uuid::random(), swingID, frame, "Top", now, now, std::nullopt};
    }

    // The library exported, and the archive imported as a new library beside it, opened as the
    // application opens it.
    std::unique_ptr<App::AppEnvironment> exportedAndImported() const
    {
        const auto archive = outside / "library.zip";
        LibraryArchive::LibraryExporter().exportLibrary(
            environment->libraryRoot(), environment->database(), archive, {"1.0", "1"});
        const auto root = outside / "imported";
        LibraryArchive::LibraryImporter importer;
        importer.commit(importer.prepare(archive, root), root);
        return std::make_unique<App::AppEnvironment>(root);
    }

    // The phone brings the row back: its own row alone, living, on a newer revision.
    template <class Record>
    static void broughtBackByPhone(const App::AppEnvironment& library, const std::string& id)
    {
        auto row = *library.database().writer().read([&](Persistence::Connection& c) {
            return Persistence::RecordQuery<Record>::all().filter("id = ?", {id}).fetchOne(c);
        });
        row.deletedAt = std::nullopt;
        row.updatedAt = "2030-01-01T00:00:00.000Z";
        row.revision = SwingModel::Revision{1000, "F0000000-0000-4000-8000-00000000000F"};
        Sync::SyncPayload payload;
        if constexpr (std::is_same_v<Record, SwingModel::SessionRecord>)
            payload.sessions = {row};
        else
            payload.swings = {row};
        ASSERT_EQ(Sync::LibrarySync(library.database()).merge(payload), 1);
    }
};

} // namespace

// A swing or a session deleted in the window travels deleted through an archive; brought back
// there by the phone or restored, it has every row its deletion took, each as it was, and the
// marker deleted on its own and the retired pose tracks stay deleted.
TEST_P(Undeletion, AWindowsDeletionCarriedThroughAnArchiveIsUndoneWhole)
{
    const auto way = GetParam();
    const auto before = Snapshot::of(environment->database());
    model->reload();
    if (way.wholeSession)
        model->deleteSession(session);
    else
        model->deleteSwing(swing);
    const auto deleted = Snapshot::of(environment->database());
    EXPECT_EQ(deleted.content, before.content);
    std::int64_t taken = 0;
    for (const auto& [id, living] : deleted.living) {
        const auto& content = deleted.content.at(id);
        if (content.find(swing.id) != std::string::npos ||
            (way.wholeSession && content.find(session.id) != std::string::npos) ||
            (way.wholeSession && content.find(other.id) != std::string::npos)) {
            EXPECT_FALSE(living) << id;
            taken += before.living.at(id) ? 1 : 0;
        }
    }
    // The swing, its three markers, two placements and living track; the session and the other
    // swing's seven too.
    EXPECT_EQ(taken, way.wholeSession ? 15 : 7);

    const auto imported = exportedAndImported();
    EXPECT_EQ(Snapshot::of(imported->database()).living, deleted.living);
    if (way.byPhone && way.wholeSession)
        broughtBackByPhone<SwingModel::SessionRecord>(*imported, session.id);
    else if (way.byPhone)
        broughtBackByPhone<SwingModel::SwingRecord>(*imported, swing.id);
    else if (way.wholeSession)
        imported->sessions().restore(session.id);
    else
        imported->swings().restore(swing.id);
    const auto after = Snapshot::of(imported->database());
    EXPECT_EQ(after.content, before.content);
    EXPECT_EQ(after.living, before.living);
}

INSTANTIATE_TEST_SUITE_P(Ways, Undeletion,
                         ::testing::Values(Way{"swingByThePhone", false, true},
                                           Way{"swingRestored", false, false},
                                           Way{"sessionByThePhone", true, true},
                                           Way{"sessionRestored", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });
