// The library archive against the standard tools on the same files: exporting a library of
// real (incompressible) media against `zip -0 -r`, extracting and importing the archive against
// `unzip`, and the peak memory that exporting and extracting add for one entry of growing size.
// Then the row check of an import: the time and memory an archive whose one row is at, just
// over and far over the largest row a sync carries costs to take or refuse, the same for a
// pose track against the largest a library keeps, and the time the size of every row of the
// largest library costs to judge.
//
// The library is made by the benchmark in the temporary folder: VELLORAN_BENCH_ARCHIVE_MIB
// mebibytes of media (default 1024) in swings of 16 MiB proxies and 64 KiB filmstrips, over a
// migrated database holding those swings (an import extracts only the media of its swings). Every
// run writes to the same disk as the tools do.

#include "LibraryArchive/LibraryExporter.h"
#include "LibraryArchive/LibraryImporter.h"
#include "LibraryArchive/StoredSize.h"
#include "LibraryArchive/ZipReader.h"
#include "LibraryArchive/ZipWriter.h"

#include "PeakMemory.h"
#include "Persistence/LibraryDatabase.h"
#include "Persistence/RecordMapping.h"
#include "SwingModel/JsonCoding.h"
#include "SwingModel/PoseTrack.h"
#include "SwingModel/Records.h"
#include "SwingModel/RowCheck.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <random>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::uint64_t randomBytes(const fs::path& file, std::uint64_t size, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::vector<std::uint64_t> block(1 << 17);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::uint64_t left = size;
    while (left > 0) {
        for (auto& word : block)
            word = random();
        auto n = std::min<std::uint64_t>(left, block.size() * sizeof(std::uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        left -= n;
    }
    return size;
}

int run(const std::string& command)
{
    return std::system(command.c_str());
}

std::string quoted(const fs::path& p)
{
    std::string out = "'";
    for (char c : p.string())
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

const std::string stamp = "2024-05-01T09:00:00.000Z";
const std::string sessionID = "5E000000-0000-4000-8000-000000000000";

// The one session of the benchmarks' libraries.
SwingModel::SessionRecord session(std::string notes = "")
{
    return SwingModel::SessionRecord(sessionID, "Range", std::move(notes), std::nullopt, "/v.mov",
                                     std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt, stamp, stamp, std::nullopt);
}

// Its swing number `s`, whose media lie where a library keeps them.
SwingModel::SwingRecord swing(int s)
{
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", s);
    return SwingModel::SwingRecord(
        id, sessionID, s, SwingModel::ViewAngle::faceOn, 0, 89,
        *SwingModel::FrameDuration::make(1, 30), *SwingModel::DisplaySize::make(1920, 1080),
        {1, 0, 0, 1, 0, 0}, SwingModel::ColorInfo::sdrBT709(), false,
        "Media/" + std::string(id) + "/proxy.mov", "Media/" + std::string(id) + "/filmstrip.heic",
        SwingModel::AnnotationDocument{1, {}}, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, stamp, stamp, std::nullopt);
}

struct Library {
    fs::path folder;
    fs::path root;
    Persistence::LibraryDatabase database = Persistence::LibraryDatabase::inMemory();
    std::uint64_t mediaBytes = 0;

    Library(const std::string& name, std::uint64_t proxyBytes, int swings)
    {
        std::string pattern =
            (fs::temp_directory_path() / ("velloran-bench-" + name + "-XXXXXX")).string();
        folder = mkdtemp(pattern.data());
        root = folder / "app.velloran.Velloran";
        database = Persistence::LibraryDatabase::open(root / "library.sqlite");
        database.migrate();
        database.writer().write(
            [&](Persistence::Connection& c) { Persistence::storeRecord(c, session()); });
        for (int s = 0; s < swings; ++s) {
            const auto row = swing(s);
            auto media = root / "Media" / row.id;
            fs::create_directories(media);
            mediaBytes += randomBytes(media / "proxy.mov", proxyBytes, 2 * s);
            mediaBytes += randomBytes(media / "filmstrip.heic", 64 * 1024, 2 * s + 1);
            database.writer().write(
                [&](Persistence::Connection& c) { Persistence::storeRecord(c, row); });
        }
    }
    ~Library()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

Library& library()
{
    static Library instance("library", 16ULL << 20, [] {
        const char* text = std::getenv("VELLORAN_BENCH_ARCHIVE_MIB");
        long mib = text ? std::atol(text) : 1024;
        return static_cast<int>(std::max(1L, mib / 16));
    }());
    return instance;
}

// The library's archive, exported once for the reading benchmarks.
const fs::path& archive()
{
    static fs::path path = [] {
        auto p = library().folder / "library.zip";
        LibraryArchive::LibraryExporter().exportLibrary(library().root, library().database, p,
                                                        {"1", "1"});
        return p;
    }();
    return path;
}

std::uint64_t archiveBytes()
{
    return fs::file_size(archive());
}

void BM_ExportLibrary(benchmark::State& state)
{
    auto& lib = library();
    auto destination = lib.folder / "export.zip";
    for (auto _ : state) {
        LibraryArchive::LibraryExporter().exportLibrary(lib.root, lib.database, destination,
                                                        {"1", "1"});
        ::sync();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * lib.mediaBytes));
    fs::remove(destination);
}

void BM_ZipStoredRecursive(benchmark::State& state)
{
    auto& lib = library();
    auto destination = lib.folder / "zip.zip";
    for (auto _ : state) {
        fs::remove(destination);
        if (run("cd " + quoted(lib.root) + " && zip -0 -q -r " + quoted(destination) + " .") != 0)
            state.SkipWithError("zip failed");
        ::sync();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * lib.mediaBytes));
    fs::remove(destination);
}

void BM_ExtractArchive(benchmark::State& state)
{
    auto bytes = archiveBytes();
    auto out = library().folder / "extracted";
    for (auto _ : state) {
        fs::remove_all(out);
        LibraryArchive::ZipReader(archive()).extractAll(out);
        ::sync();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    fs::remove_all(out);
}

void BM_Unzip(benchmark::State& state)
{
    auto bytes = archiveBytes();
    auto out = library().folder / "unzipped";
    for (auto _ : state) {
        fs::remove_all(out);
        if (run("unzip -q " + quoted(archive()) + " -d " + quoted(out)) != 0)
            state.SkipWithError("unzip failed");
        ::sync();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    fs::remove_all(out);
}

// The whole import up to the swap: inspection, free space, extraction, the database checks and
// migration, the media check.
void BM_PrepareImport(benchmark::State& state)
{
    auto bytes = archiveBytes();
    auto root = library().folder / "imported" / "app.velloran.Velloran";
    fs::create_directories(root.parent_path());
    for (auto _ : state) {
        auto staged = LibraryArchive::LibraryImporter().prepare(archive(), root);
        ::sync();
        state.PauseTiming();
        fs::remove_all(staged);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    fs::remove_all(root.parent_path());
}

// Peak resident memory added by one call, in bytes: the kernel's high-water mark is reset
// first, so earlier work does not hide the growth.
std::int64_t residentKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atoll(line.c_str() + std::strlen(field));
    return 0;
}

template <class F> double peakGrowthBytes(F&& work)
{
    {
        std::ofstream("/proc/self/clear_refs") << "5";
    }
    auto before = residentKiB("VmRSS:");
    work();
    return static_cast<double>(residentKiB("VmHWM:") - before) * 1024.0;
}

// One swing whose proxy is `state.range(0)` MiB: the export and the extraction each stream it.
void BM_MemoryGrowth(benchmark::State& state)
{
    Library lib("memory", static_cast<std::uint64_t>(state.range(0)) << 20, 1);
    auto destination = lib.folder / "one.zip";
    double exportGrowth = 0;
    double extractGrowth = 0;
    for (auto _ : state) {
        exportGrowth = peakGrowthBytes([&] {
            LibraryArchive::LibraryExporter().exportLibrary(lib.root, lib.database, destination,
                                                            {"1", "1"});
        });
        extractGrowth = peakGrowthBytes(
            [&] { LibraryArchive::ZipReader(destination).extractAll(lib.folder / "out"); });
        state.PauseTiming();
        fs::remove_all(lib.folder / "out");
        state.ResumeTiming();
    }
    state.counters["export_peak_growth_MiB"] = exportGrowth / (1 << 20);
    state.counters["extract_peak_growth_MiB"] = extractGrowth / (1 << 20);
}

// Listing a directory of `state.range(0)` empty media entries, named as a library names them:
// 200,000 is the largest real library (100,000 swings), 500,000 the most entries a reader
// accepts. Reports the heap the listed entries hold while the reader lives.
void BM_ListEntries(benchmark::State& state)
{
    const auto count = state.range(0);
    std::string pattern = (fs::temp_directory_path() / "velloran-bench-list-XXXXXX").string();
    const fs::path folder = mkdtemp(pattern.data());
    const auto path = folder / "entries.zip";
    {
        LibraryArchive::ZipWriter writer(path);
        for (std::int64_t i = 0; i < count; ++i) {
            char name[96];
            std::snprintf(name, sizeof name, "Media/00000000-0000-4000-8000-%012lld/%s",
                          static_cast<long long>(i / 2), i % 2 ? "filmstrip.heic" : "proxy.mov");
            writer.addData("", name);
        }
        writer.finish();
    }
    double held = 0;
    for (auto _ : state) {
        const auto before = ::mallinfo2().uordblks;
        LibraryArchive::ZipReader reader(path);
        held = static_cast<double>(::mallinfo2().uordblks - before);
        benchmark::DoNotOptimize(reader.entries().size());
    }
    state.counters["entries"] = static_cast<double>(count);
    state.counters["held_MiB"] = held / (1 << 20);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// An archive of the benchmark library's session only, whose notes take `notesBytes`: archived
// as stored, as a foreign tool would write it.
fs::path archiveWithNotes(const fs::path& folder, std::size_t notesBytes)
{
    const auto root = folder / "notes" / "app.velloran.Velloran";
    const auto archive = folder / ("notes-" + std::to_string(notesBytes) + ".zip");
    {
        auto database = Persistence::LibraryDatabase::open(root / "library.sqlite");
        database.migrate();
        database.writer().write([&](Persistence::Connection& c) {
            Persistence::storeRecord(c, session(std::string(notesBytes, 'n')));
        });
        LibraryArchive::LibraryExporter(LibraryArchive::LibraryExporter::Rows::asStored)
            .exportLibrary(root, database, archive, {"1", "1"});
    }
    fs::remove_all(folder / "notes");
    return archive;
}

// Prepares the import of `archive` into a library beside it, once per iteration, and reports
// whether it was refused, the growth of peak resident memory over what was held before, and the
// most memory SQLite held at once.
void prepareImportOf(benchmark::State& state, const fs::path& folder, const fs::path& archive)
{
    const auto root = folder / "imported" / "app.velloran.Velloran";
    fs::create_directories(root.parent_path());
    std::int64_t growthKiB = 0;
    std::int64_t sqlitePeak = 0;
    bool refused = false;
    for (auto _ : state) {
        state.PauseTiming();
        PeakMemory::reset();
        const auto before = PeakMemory::statusKiB("VmRSS:");
        sqlite3_memory_highwater(1);
        state.ResumeTiming();
        try {
            fs::remove_all(LibraryArchive::LibraryImporter().prepare(archive, root));
            refused = false;
        } catch (const LibraryArchive::ImportError&) {
            refused = true;
        }
        state.PauseTiming();
        growthKiB = std::max(growthKiB, PeakMemory::statusKiB("VmHWM:") - before);
        sqlitePeak = std::max<std::int64_t>(sqlitePeak, sqlite3_memory_highwater(0));
        state.ResumeTiming();
    }
    state.counters["refused"] = refused ? 1 : 0;
    state.counters["peak_growth_MiB"] = static_cast<double>(growthKiB) / 1024.0;
    state.counters["sqlite_peak_MiB"] = static_cast<double>(sqlitePeak) / (1 << 20);
}

// Preparing the import of an archive whose one session has `state.range(0)` bytes of notes:
// the bytes that make its synced form exactly as large as a sync carries (taken), one more
// than that in the stored notes themselves (refused), and 200 MiB (refused). Reports the
// growth of peak resident memory over what was held before, and the most memory SQLite held
// at once.
void BM_PrepareImportOfLargeNotes(benchmark::State& state)
{
    const auto notesBytes = static_cast<std::size_t>(state.range(0));
    std::string pattern = (fs::temp_directory_path() / "velloran-bench-notes-XXXXXX").string();
    const fs::path folder = mkdtemp(pattern.data());
    prepareImportOf(state, folder, archiveWithNotes(folder, notesBytes));
    state.counters["notes_MiB"] = static_cast<double>(notesBytes) / (1 << 20);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// An archive of the benchmark library's session and first swing, with its media, and one pose
// track on the swing whose frames are `frames`: archived as stored, as a foreign tool would.
fs::path archiveWithPoses(const fs::path& folder, const std::string& frames)
{
    const auto root = folder / "poses" / "app.velloran.Velloran";
    const auto archive = folder / "poses.zip";
    {
        const auto row = swing(0);
        fs::create_directories(root / "Media" / row.id);
        std::ofstream(root / row.proxyPath) << "movie";
        std::ofstream(root / *row.filmstripPath) << "filmstrip";
        auto database = Persistence::LibraryDatabase::open(root / "library.sqlite");
        database.migrate();
        database.writer().write([&](Persistence::Connection& c) {
            Persistence::storeRecord(c, session());
            Persistence::storeRecord(c, row);
            c.execute("INSERT INTO pose_track (id, created_at, updated_at, deleted_at, swing_id, "
                      "model_identifier, detected_frame_count, frames_json) VALUES "
                      "('90000000-0000-4000-8000-000000000001', ?, ?, NULL, ?, "
                      "'movenet.thunder.4', 1, ?)",
                      {stamp, stamp, row.id, frames});
        });
        LibraryArchive::LibraryExporter(LibraryArchive::LibraryExporter::Rows::asStored)
            .exportLibrary(root, database, archive, {"1", "1"});
    }
    fs::remove_all(folder / "poses");
    return archive;
}

// Frames of `bytes` bytes: detected frames, every joint found, or empty arrays, which hold the
// most values for their bytes; blanks make up the rest.
std::string poseFramesOf(std::size_t bytes, bool detected)
{
    std::string one = "[]";
    if (detected) {
        SwingModel::PoseFrame frame{120, {}};
        for (const auto& [name, text] : SwingModel::RawEnum<SwingModel::PoseJointName>::cases)
            frame.joints[name] = {{0.5312345266342163, 0.4187654733657837}, 0.8765432834625244};
        one = SwingModel::encodeJsonText(frame);
    }
    std::string frames = "[" + one;
    frames.reserve(bytes);
    while (frames.size() + one.size() + 2 <= bytes)
        frames += "," + one;
    return frames + std::string(bytes - frames.size() - 1, ' ') + "]";
}

// Preparing the import of an archive whose one pose track's frames take `state.range(0)` bytes,
// detected frames (`state.range(1)` 1) or empty arrays (0): the longest swing's frames at the
// bound (taken), one byte over (refused), and far over. Reports as the notes benchmark does.
void BM_PrepareImportOfLargePoseTrack(benchmark::State& state)
{
    const auto bytes = static_cast<std::size_t>(state.range(0));
    std::string pattern = (fs::temp_directory_path() / "velloran-bench-poses-XXXXXX").string();
    const fs::path folder = mkdtemp(pattern.data());
    prepareImportOf(state, folder,
                    archiveWithPoses(folder, poseFramesOf(bytes, state.range(1) == 1)));
    state.counters["frames_MiB"] = static_cast<double>(bytes) / (1 << 20);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// Judging the size of every swing row of the largest real library, 100,000 swings, without
// reading their values: what the check adds to an import before it reads the rows.
void BM_RowSizesOfTheLargestLibrary(benchmark::State& state)
{
    std::string pattern = (fs::temp_directory_path() / "velloran-bench-sizes-XXXXXX").string();
    const fs::path folder = mkdtemp(pattern.data());
    const auto path = folder / "library.sqlite";
    {
        auto database = Persistence::LibraryDatabase::open(path);
        database.migrate();
        database.writer().write([&](Persistence::Connection& c) {
            Persistence::storeRecord(c, session());
            for (int s = 0; s < 100'000; ++s)
                Persistence::storeRecord(c, swing(s));
        });
    }
    auto c = Persistence::Connection::open(path, Persistence::Connection::Mode::readOnly);
    for (auto _ : state)
        benchmark::DoNotOptimize(LibraryArchive::StoredSize::firstRowLargerThan(
            c, "swing", SwingModel::RowCheck::maximumRowBytes));
    state.counters["rows_per_second"] =
        benchmark::Counter(100'000.0, benchmark::Counter::kIsIterationInvariantRate);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// The notes that make a session's synced form exactly as large as a sync carries.
std::int64_t notesAtTheBound()
{
    return static_cast<std::int64_t>(SwingModel::RowCheck::maximumRowBytes -
                                     SwingModel::encodeJsonText(session()).size());
}

// The frames that make the pose track row exactly as large as a library keeps.
std::int64_t poseFramesAtTheBound()
{
    // Its identifiers, model and two times.
    constexpr std::int64_t besideFrames = 36 + 36 + 17 + 24 + 24;
    return static_cast<std::int64_t>(SwingModel::RowCheck::maximumPoseTrackBytes) - besideFrames;
}

} // namespace

BENCHMARK(BM_PrepareImportOfLargeNotes)
    ->Arg(notesAtTheBound())
    ->Arg(static_cast<std::int64_t>(SwingModel::RowCheck::maximumRowBytes) + 1)
    ->Arg(std::int64_t{200} << 20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_PrepareImportOfLargePoseTrack)
    ->Args({poseFramesAtTheBound(), 1})
    ->Args({poseFramesAtTheBound() + 1, 1})
    ->Args({std::int64_t{150} << 20, 0})
    ->Args({std::int64_t{128} << 20, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_RowSizesOfTheLargestLibrary)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ListEntries)
    ->Arg(200'000)
    ->Arg(500'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_ExportLibrary)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ZipStoredRecursive)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExtractArchive)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Unzip)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PrepareImport)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_MemoryGrowth)
    ->Arg(64)
    ->Arg(512)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
