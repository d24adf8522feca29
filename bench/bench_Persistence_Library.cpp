// A library of 10,000 swings in 500 sessions, each swing with an "Impact" marker and a pose
// track: opening it and reading every session with its swings (what the library view does at
// start-up), and saving one swing. Swings carry the identity transform and an empty annotation
// document, as every import writes them. Last, reading one swing whose annotation column holds
// an object of up to 100,000 unknown keys, as a damaged or hostile library may. Then a session
// of 2,000 swings, each with three markers, two shaft placements and a pose track, deleted and
// restored (every row its deletion takes comes back with it), and the opening's marking of the
// living rows of 1,000 deleted swings, 100 markers each.

#include "Persistence/Connection.h"
#include "Persistence/DeviceIdentity.h"
#include "Persistence/LibraryDatabase.h"
#include "Persistence/OwnedRows.h"
#include "Persistence/RecordMapping.h"
#include "Persistence/SessionRepository.h"
#include "Persistence/SwingRepository.h"
#include "Persistence/Timestamp.h"
#include "SwingModel/JsonCoding.h"
#include "SwingModel/PoseTrack.h"
#include "SwingModel/ShaftPlacementRecord.h"
#include "SwingModel/Uuid.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace Persistence;
using namespace SwingModel;

namespace {

// The product, 500 × 20 = 10,000, is the count that BM_OpenAndFetchAllSessionsAndSwings checks its
// result against. BM_SaveOneSwing cycles its ordinal with a literal 20, which doesn't follow a
// change made here.
constexpr int sessionCount = 500;
constexpr int swingsPerSession = 20;

// The shared library on disk, filled once by the constructor. Its database handle is local to the
// constructor, so each benchmark opens the file for itself and works on the same rows; one that
// alters them must leave them usable for the others.
struct Fixture {
    std::filesystem::path folder;
    std::filesystem::path file;
    // Overwritten for each swing stored, so it ends as the last swing of the last session.
    std::string sampleSwingID;

    Fixture()
    {
        // mkdtemp replaces the six X's in place, so it needs a writable buffer of its own, which
        // data() on a non-const string gives.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velloran-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        file = folder / "library.sqlite";
        auto db = LibraryDatabase::open(file);
        db.migrate();

        // A pose track of a short swing: every joint on each of its frames.
        std::vector<PoseFrame> frames;
        // Frames 0 to 7, with x drifting from 0.4 to 0.407. The pose_track insert below states
        // their number as a literal 8, so the two have to change together.
        for (std::int64_t f = 0; f < 8; ++f) {
            PoseFrame frame{f, {}};
            for (auto joint : allCases<PoseJointName>())
                frame.joints[joint] = PoseJoint{{0.4 + 0.001 * f, 0.6}, 0.8};
            frames.push_back(frame);
        }
        // Encoded once here and bound to every pose track, so building the library doesn't repeat
        // the encoding 10,000 times.
        auto framesJson = encodeJsonText(frames);

        db.writer().write([&](Connection& c) {
            // One counter runs through sessions, swings and markers, so no two of them share a
            // revision. The first session takes 1, its first swing 2, that swing's marker 3 and
            // the next swing 4; a session uses 1 + 20 × 2 = 41 numbers, so the second starts at
            // 42.
            std::int64_t counter = 0;
            for (int s = 0; s < sessionCount; ++s) {
                auto time = Timestamp::now();
                SessionRecord session(Uuid::random(), "Session " + std::to_string(s), "", time,
                                      "/videos/session.mov", std::nullopt, std::nullopt, 0,
                                      std::nullopt, std::nullopt, time, time, std::nullopt);
                session.revision = Revision{++counter, "BENCH"};
                storeRecord(c, session);
                for (int w = 0; w < swingsPerSession; ++w) {
                    // Source ranges in a session don't overlap: swing 3 runs from 600 to 749 and
                    // swing 4 starts at 800.
                    SwingRecord swing(
                        Uuid::random(), session.id, w, ViewAngle::faceOn, w * 200, w * 200 + 149,
                        *FrameDuration::make(1001, 60000), *DisplaySize::make(1080, 1920),
                        {1, 0, 0, 1, 0, 0}, ColorInfo::sdrBT709(), true, "Media/x/proxy.mov",
                        "Media/x/filmstrip.heic", AnnotationDocument{1, {}}, 60, true, false,
                        Club::sevenIron, std::nullopt, std::nullopt, time, time, std::nullopt);
                    swing.revision = Revision{++counter, "BENCH"};
                    storeRecord(c, swing);
                    MarkerRecord marker(Uuid::random(), swing.id, 60, "Impact", time, time,
                                        std::nullopt);
                    marker.revision = Revision{++counter, "BENCH"};
                    storeRecord(c, marker);
                    c.execute("INSERT INTO pose_track (id, created_at, updated_at, swing_id, "
                              "model_identifier, detected_frame_count, frames_json) VALUES (?, ?, "
                              "?, ?, 'movenet.thunder.4', 8, ?)",
                              {Uuid::random(), time, time, swing.id, framesJson});
                    sampleSwingID = swing.id;
                }
            }
        });
    }
    // The error_code overload keeps a failed removal from throwing, since an exception leaving a
    // destructor would end the program.
    ~Fixture()
    {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

Fixture& fixture()
{
    // Built on the first call and destroyed at program exit. Benchmarks call fixture() before
    // their timed loops, so the filling isn't measured, and a run filtered to benchmarks that
    // don't use it never pays for it.
    static Fixture f;
    return f;
}

// Makes one call for the sessions and then one for each session's swings, 501 in all for the
// fixture. The total returned lets a caller check that nothing was left out.
std::size_t fetchEverything(const LibraryDatabase& db)
{
    SessionRepository sessions(db);
    SwingRepository swings(db);
    std::size_t count = 0;
    for (const auto& session : sessions.fetchAll())
        count += swings.fetchAll(session.id).size();
    return count;
}

void BM_OpenAndFetchAllSessionsAndSwings(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        // Opened inside the loop, so each iteration pays for opening, migrating and, as db goes
        // out of scope, closing. The constructor has already migrated the file, so this times a
        // start on an existing library.
        auto db = LibraryDatabase::open(f.file);
        db.migrate();
        auto count = fetchEverything(db);
        if (count != sessionCount * swingsPerSession)
            state.SkipWithError("wrong number of swings");
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_OpenAndFetchAllSessionsAndSwings)->Unit(benchmark::kMillisecond);

// The same reading on a database opened once outside the loop; the difference from the benchmark
// above is the cost of opening and migrating.
void BM_FetchAllSessionsAndSwings(benchmark::State& state)
{
    auto db = LibraryDatabase::open(fixture().file);
    for (auto _ : state)
        benchmark::DoNotOptimize(fetchEverything(db));
}
BENCHMARK(BM_FetchAllSessionsAndSwings)->Unit(benchmark::kMillisecond);

void BM_SaveOneSwing(benchmark::State& state)
{
    auto db = LibraryDatabase::open(fixture().file);
    SwingRepository swings(db);
    auto swing = *swings.fetch(fixture().sampleSwingID);
    std::int64_t ordinal = 0;
    for (auto _ : state) {
        // The ordinal changes on every pass, running 1 to 19 and then 0, so no save repeats the
        // values of the one before it.
        swing.ordinal = ++ordinal % 20;
        swings.save(swing);
    }
}
BENCHMARK(BM_SaveOneSwing)->Unit(benchmark::kMicrosecond);

void BM_NextRevision(benchmark::State& state)
{
    auto db = LibraryDatabase::open(fixture().file);
    DeviceIdentity identity(db);
    for (auto _ : state)
        benchmark::DoNotOptimize(identity.nextRevision());
}
BENCHMARK(BM_NextRevision)->Unit(benchmark::kMicrosecond);

// Puts an oversized annotation object into the sample swing's row, times the fetching of that
// swing, then puts the empty document back.
void BM_FetchSwingWithAnnotationKeys(benchmark::State& state)
{
    const auto keys = static_cast<std::size_t>(state.range(0));
    // The closing brace is left off so that keys can be appended. Two keys would give
    // {"schemaVersion":1,"annotations":[],"k0":0,"k1":0}.
    std::string annotations = R"({"schemaVersion":1,"annotations":[])";
    for (std::size_t key = 0; key < keys; ++key)
        annotations += ",\"k" + std::to_string(key) + "\":0";
    annotations += "}";
    auto db = LibraryDatabase::open(fixture().file);
    const auto& id = fixture().sampleSwingID;
    // Writes the column by plain SQL, so the text is stored as given without passing through an
    // AnnotationDocument.
    const auto holding = [&](const std::string& json) {
        db.writer().write([&](Connection& c) {
            c.execute("UPDATE swing SET annotations_json = ? WHERE id = ?", {json, id});
        });
    };
    holding(annotations);
    SwingRepository swings(db);
    for (auto _ : state)
        benchmark::DoNotOptimize(swings.fetch(id));
    // The row belongs to the shared fixture, so without this later benchmarks would read the
    // oversized object too.
    holding(encodeJsonText(AnnotationDocument{1, {}}));
    state.SetComplexityN(static_cast<std::int64_t>(keys));
}
// The sizes double, so the fitted curve shows how reading grows: under n log n, going from 50,000
// to 100,000 keys takes about 2.1 times as long, where quadratic growth would take 4 times.
BENCHMARK(BM_FetchSwingWithAnnotationKeys)
    ->Arg(12'500)
    ->Arg(25'000)
    ->Arg(50'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

// A library of one session of `swings` swings, each with `markers` markers, two shaft placements
// and a pose track.
struct OwnerLibrary {
    // Must stay declared before database: members are initialised in declaration order, and
    // opening the database uses this path.
    std::filesystem::path folder;
    LibraryDatabase database;
    std::string sessionID = Uuid::random();

    // Static because it runs in the initialiser list, before the object's members exist.
    static std::filesystem::path made()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velloran-bench-XXXXXX").string();
        return mkdtemp(pattern.data());
    }

    OwnerLibrary(int swings, int markers)
        : folder(made()), database(LibraryDatabase::open(folder / "library.sqlite"))
    {
        database.migrate();
        database.writer().write([&](Connection& c) {
            auto time = Timestamp::now();
            std::int64_t counter = 0;
            SessionRecord session(sessionID, "Range", "", time, "/videos/session.mov", std::nullopt,
                                  std::nullopt, 0, std::nullopt, std::nullopt, time, time,
                                  std::nullopt);
            session.revision = Revision{++counter, "BENCH"};
            storeRecord(c, session);
            for (int w = 0; w < swings; ++w) {
                SwingRecord swing(
                    Uuid::random(), sessionID, w, ViewAngle::faceOn, w * 200, w * 200 + 149,
                    *FrameDuration::make(1, 60), *DisplaySize::make(1080, 1920), {1, 0, 0, 1, 0, 0},
                    ColorInfo::sdrBT709(), true, "Media/x/proxy.mov", std::nullopt,
                    AnnotationDocument{1, {}}, std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt, std::nullopt, std::nullopt, time, time, std::nullopt);
                swing.revision = Revision{++counter, "BENCH"};
                storeRecord(c, swing);
                for (int m = 0; m < markers; ++m) {
                    MarkerRecord marker(Uuid::random(), swing.id, m, "Top", time, time,
                                        std::nullopt);
                    marker.revision = Revision{++counter, "BENCH"};
                    storeRecord(c, marker);
                }
                // These ids are derived from the swing and the frame, not drawn at random, so the
                // two frames must differ for the rows to be distinct.
                for (std::int64_t frame : {3, 9})
                    c.execute("INSERT INTO shaft_placement (id, created_at, updated_at, "
                              "swing_id, frame, grip_x, grip_y, head_x, head_y, "
                              "revision_counter, revision_device) VALUES (?, ?, ?, ?, ?, 0.1, "
                              "0.2, 0.3, 0.4, ?, 'BENCH')",
                              {ShaftPlacementRecord::identity(swing.id, frame), time, time,
                               swing.id, frame, ++counter});
                // The track holds no frames, which keeps the row small: the benchmarks on this
                // library measure work per row, not pose data.
                c.execute("INSERT INTO pose_track (id, created_at, updated_at, swing_id, "
                          "model_identifier, detected_frame_count, frames_json) VALUES (?, ?, "
                          "?, ?, 'movenet.thunder.4', 0, '[]')",
                          {Uuid::random(), time, time, swing.id});
            }
        });
    }
    ~OwnerLibrary()
    {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

// Each restore undoes the delete before it, so every iteration starts from a living session and
// the library is built only once.
void BM_DeleteAndRestoreSession(benchmark::State& state)
{
    OwnerLibrary library(2'000, 3);
    SessionRepository sessions(library.database);
    for (auto _ : state) {
        sessions.softDelete(library.sessionID);
        sessions.restore(library.sessionID);
    }
    // Seven rows per swing: the swing, 3 markers, 2 shaft placements and a pose track, so 14,000
    // per iteration. A delete and its restore count as one pass over them, and the session's own
    // row is left out.
    state.SetItemsProcessed(state.iterations() * 2'000 * 7);
}
BENCHMARK(BM_DeleteAndRestoreSession)->Unit(benchmark::kMillisecond);

void BM_MendOrphansOfDeletedSwings(benchmark::State& state)
{
    OwnerLibrary library(1'000, 100);
    for (auto _ : state) {
        // Mending changes the rows it works on, so each iteration has to set them back first, with
        // the clock stopped to keep these updates out of the result.
        state.PauseTiming();
        // As an older version deleted them: the swings alone.
        library.database.writer().write([](Connection& c) {
            c.execute("DELETE FROM library_metadata WHERE key LIKE 'rows taken along by %'");
            c.execute("UPDATE marker SET deleted_at = NULL");
            c.execute("UPDATE shaft_placement SET deleted_at = NULL");
            c.execute("UPDATE pose_track SET deleted_at = NULL");
            // updated_at is simply a time each row already has; any non-null value marks the swing
            // as deleted. The rows it owns were cleared just above, so they are living rows under
            // a deleted swing.
            c.execute("UPDATE swing SET deleted_at = updated_at");
        });
        state.ResumeTiming();
        benchmark::DoNotOptimize(OwnedRows::mendOrphans(library.database));
    }
    // Only the owned rows count here: 100 markers, 2 shaft placements and a pose track make 103
    // per swing, or 103,000 per iteration. The swing is already marked, so it isn't included.
    state.SetItemsProcessed(state.iterations() * 1'000 * 103);
}
BENCHMARK(BM_MendOrphansOfDeletedSwings)->Unit(benchmark::kMillisecond);

} // namespace
