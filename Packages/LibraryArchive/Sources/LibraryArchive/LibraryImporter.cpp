#include "LibraryArchive/LibraryImporter.h"

#include "LibraryArchive/ArchiveError.h"
#include "LibraryArchive/ArchiveTime.h"
#include "LibraryArchive/FileAccess.h"
#include "LibraryArchive/LibraryLayout.h"
#include "LibraryArchive/LibrarySnapshot.h"
#include "LibraryArchive/StagedSchema.h"
#include "LibraryArchive/StoredSize.h"
#include "LibraryArchive/ZipReader.h"

#include "Persistence/Connection.h"
#include "Persistence/DatabaseError.h"
#include "Persistence/DatabasePool.h"
#include "Persistence/LibraryDatabase.h"
#include "Persistence/LibraryIdentity.h"
#include "Persistence/LibraryMigrations.h"
#include "Persistence/LibraryTables.h"
#include "Persistence/Migrator.h"
#include "Persistence/PoseRepository.h"
#include "Persistence/RecordMapping.h"
#include "SwingModel/Cancellation.h"
#include "SwingModel/JsonCoding.h"
#include "SwingModel/RowCheck.h"
#include "SwingModel/Uuid.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <type_traits>
#include <unistd.h>

namespace LibraryArchive {

namespace fs = std::filesystem;
using detail::throwFileError;

namespace {

constexpr std::int64_t headroom = 64LL * 1024 * 1024;
constexpr const char* databaseName = "library.sqlite";

std::int64_t volumeCapacity(const fs::path& path)
{
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0)
        throwFileError(errno, "cannot read the free space of", path);
    auto bytes = static_cast<unsigned __int128>(info.f_bavail) * info.f_frsize;
    return static_cast<std::int64_t>(
        std::min<unsigned __int128>(bytes, std::numeric_limits<std::int64_t>::max()));
}

// The library root's parent and last path component, with any trailing separator dropped.
struct RootName {
    fs::path parent;
    std::string name;
    fs::path root() const { return parent / name; }
};

RootName splitRoot(const fs::path& libraryRoot)
{
    auto root = fs::absolute(libraryRoot).lexically_normal();
    if (!root.has_filename())
        root = root.parent_path();
    return {root.parent_path(), root.filename().string()};
}

void removeSideFiles(const fs::path& database)
{
    std::error_code ec;
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        fs::remove(database.string() + suffix, ec);
}

void syncFolder(const fs::path& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
};

std::optional<Identity> identityOf(const fs::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

void renameOrThrow(const fs::path& from, const fs::path& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        throwFileError(errno, "cannot move", from);
}

// Moves the staged library (now at `stagedAt`) in as the library folder and the old one to
// `backup`. Every state it passes through is one that running it again completes.
void completeSwap(const fs::path& root, const fs::path& stagedAt, const fs::path& stagedName,
                  const fs::path& backup, const std::function<void(LibraryImporter::Step)>& reached)
{
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(root, ec))) {
        renameOrThrow(stagedAt, root);
        reached(LibraryImporter::Step::swapped);
        return;
    }
    if (stagedAt != backup) {
        if (fs::exists(fs::symlink_status(backup, ec)))
            throwFileError(EEXIST, "cannot keep the library as", backup);
        renameOrThrow(stagedAt, backup);
        reached(LibraryImporter::Step::stagedRenamed);
    }
    // One atomic exchange: the library folder holds either the old or the new library.
    if (::renameat2(AT_FDCWD, root.c_str(), AT_FDCWD, backup.c_str(), RENAME_EXCHANGE) == 0) {
        reached(LibraryImporter::Step::swapped);
        return;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        throwFileError(errno, "cannot replace the library", root);
    // A file system without the exchange: three renames, each state recoverable.
    renameOrThrow(backup, stagedName);
    renameOrThrow(root, backup);
    renameOrThrow(stagedName, root);
    reached(LibraryImporter::Step::swapped);
}

fs::path journalPath(const RootName& r)
{
    return r.parent / (r.name + ".swap");
}

void writeJournal(const fs::path& path, const nlohmann::json& record)
{
    const auto temporary = path.string() + ".tmp";
    const auto text = record.dump();
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throwFileError(errno, "cannot write", temporary);
    detail::FileDescriptor file(fd);
    detail::writeAll(fd, std::as_bytes(std::span(text.data(), text.size())), temporary);
    if (::fsync(fd) != 0)
        throwFileError(errno, "cannot write", temporary);
    if (int error = file.close())
        throwFileError(error, "cannot write", temporary);
    renameOrThrow(temporary, path);
    syncFolder(path.parent_path());
}

void removeJournal(const fs::path& path)
{
    std::error_code ec;
    fs::remove(path, ec);
    syncFolder(path.parent_path());
}

// The database: the archive's "README.txt" and "manifest.json" describe the archive, not the
// library, and stay out of the library folder.
bool isDatabase(const ZipEntry& entry)
{
    return entry.name == databaseName;
}

// What an import writes: the database, and the media of the swings it holds (known only once
// the database is checked).
bool mayBeWritten(const ZipEntry& entry)
{
    return isDatabase(entry) || LibraryLayout::swingFolderOf(entry.name);
}

// Runs `read` on a staged database, turning SQLite's refusal of a file it cannot read as a
// database at all into the ImportError that says so.
template <class F> auto readingStaged(F&& read)
{
    try {
        return read();
    } catch (const Persistence::DatabaseError& error) {
        const int code = error.primaryResultCode();
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
            throw ImportError::databaseUnreadable(code);
        throw;
    }
}

std::string fieldOf(const std::string& table, const std::string& column);
std::optional<std::string> kindOfTable(std::string_view table);

// The integrity check's first complaint as a sentence naming the row and field, when it is a
// row's missing value; nothing for any other.
std::optional<std::string> missingValueRefusal(const std::string& integrity)
{
    constexpr std::string_view prefix = "NULL value in ";
    if (!integrity.starts_with(prefix))
        return std::nullopt;
    const auto column = std::string_view(integrity).substr(prefix.size());
    const auto dot = column.find('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    const auto kind = kindOfTable(column.substr(0, dot));
    if (!kind)
        return std::nullopt;
    return SwingModel::RowCheck::flawRefusal(
        *kind, fieldOf(std::string(column.substr(0, dot)), std::string(column.substr(dot + 1))),
        SwingModel::RowCheck::Flaw::missing);
}

void validateStaged(const fs::path& staged)
{
    const auto database = staged / databaseName;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(database, ec)))
        throw ImportError::databaseMissing();
    removeSideFiles(database);

    auto c = Persistence::Connection::open(database, Persistence::Connection::Mode::readOnly);
    const auto integrity = readingStaged([&] {
        // Nothing of the archive's own may run in a statement of ours, the integrity check's
        // evaluation of CHECK constraints and index expressions included, nor while the
        // migrations write to it: its schema is judged by its text and pragmas first.
        StagedSchema::requireClaimedSchema(c);
        return c.fetchText("PRAGMA integrity_check").value_or("unknown");
    });
    if (auto refused = missingValueRefusal(integrity))
        throw ImportError::refusedRow(*refused);
    if (integrity != "ok")
        throw ImportError::integrityCheckFailed(integrity);
    auto applicationID = c.fetchInt32("PRAGMA application_id").value_or(0);
    if (applicationID != 0 && applicationID != Persistence::LibraryIdentity::applicationID)
        throw ImportError::notOurDatabase(applicationID);
}

void migrateStaged(const fs::path& staged)
{
    const auto database = staged / databaseName;
    try {
        auto pool = Persistence::DatabasePool::open(database, 1);
        Persistence::LibraryMigrations::migrator().migrate(*pool);
    } catch (const Persistence::DatabaseError& error) {
        removeSideFiles(database);
        throw ImportError::migrationFailed(error.detail(), error.primaryResultCode());
    } catch (const std::exception& error) {
        removeSideFiles(database);
        throw ImportError::migrationFailed(error.what());
    }
    removeSideFiles(database);
}

// Up to date, the database must be exactly what the migrations make: nothing planted in it
// reaches the live library.
void checkSchema(const fs::path& staged)
{
    auto c = Persistence::Connection::open(staged / databaseName,
                                           Persistence::Connection::Mode::readOnly);
    StagedSchema::requireMigrationsSchema(c);
}

// The rows the manifest counts must be those of the database it came with: the confirmation
// shows the manifest's counts, and the golfer must see the library the import would bring.
void checkCounts(const fs::path& staged, const LibraryManifest& manifest)
{
    auto c = Persistence::Connection::open(staged / databaseName,
                                           Persistence::Connection::Mode::readOnly);
    if (LibrarySnapshot::rowCounts(c) != manifest.database.counts)
        throw ImportError::manifestMismatch();
}

// The staged database as the library will open it: ours, sound, brought up to date, with a
// schema exactly as the migrations make it and the rows its manifest counts. The migrations
// change no count.
void checkDatabase(const fs::path& staged, const LibraryManifest& manifest,
                   const std::function<void(LibraryImporter::Step)>& reached)
{
    validateStaged(staged);
    reached(LibraryImporter::Step::databaseValidated);
    migrateStaged(staged);
    reached(LibraryImporter::Step::databaseMigrated);
    checkSchema(staged);
    checkCounts(staged, manifest);
}

// What the library reads from a column of `declaredType`, when SQLite reports a value of
// `storedKind` there; nothing when it reads that value. SQLite keeps whatever a foreign writer
// stored, whatever the column's type; NULL is the schema's business, which the integrity check
// holds the database to.
std::optional<SwingModel::RowCheck::ValueKind> wrongKind(const std::string& declaredType,
                                                         const std::string& storedKind)
{
    using Kind = SwingModel::RowCheck::ValueKind;
    if (storedKind == "null")
        return std::nullopt;
    if (declaredType == "TEXT")
        return storedKind == "text" ? std::nullopt : std::optional(Kind::text);
    if (declaredType == "INTEGER")
        return storedKind == "integer" ? std::nullopt : std::optional(Kind::wholeNumber);
    if (declaredType == "BOOLEAN")
        return storedKind == "integer" ? std::nullopt : std::optional(Kind::yesOrNo);
    if (declaredType == "DOUBLE")
        return storedKind == "real" || storedKind == "integer" ? std::nullopt
                                                               : std::optional(Kind::number);
    return std::nullopt;
}

// The kind of row a table holds, as refusals name it; nothing for a table of no rows.
std::optional<std::string> kindOfTable(std::string_view table)
{
    for (const auto& each : Persistence::LibraryTables::all)
        if (each.name == table)
            return std::string(each.kind);
    return std::nullopt;
}

// A column of a row table as the record's coded form names the field it holds.
std::string fieldOf(const std::string& table, const std::string& column)
{
    static const std::map<std::string, std::string, std::less<>> fields = {
        {"session_id", "sessionID"},
        {"swing_id", "swingID"},
        {"revision_counter", "revision.counter"},
        {"revision_device", "revision.device"},
        {"frame_duration_value", "frameDuration"},
        {"frame_duration_timescale", "frameDuration"},
        {"display_width", "displaySize"},
        {"display_height", "displaySize"},
        {"transfer_function", "color"},
        {"color_primaries", "color"},
        {"is_dolby_vision", "color"},
        {"annotations_json", "annotations"},
        {"annotations_schema_version", "annotations.schemaVersion"},
        {"frames_json", "frames"},
        {"grip_x", "placement.grip"},
        {"grip_y", "placement.grip"},
        {"head_x", "placement.head"},
        {"head_y", "placement.head"},
        {"is_suggested", "placement.isSuggested"},
    };
    if (auto it = fields.find(column); it != fields.end())
        return it->second;
    if (table == "shaft_placement" && column == "frame")
        return "placement.frame";
    // The rest are the field's name in lower snake case.
    std::string field;
    for (std::size_t i = 0; i < column.size(); ++i)
        if (column[i] != '_')
            field += i > 0 && column[i - 1] == '_'
                         ? static_cast<char>(std::toupper(static_cast<unsigned char>(column[i])))
                         : column[i];
    return field;
}

// Every value of the table is of the kind its column declares, so reading the rows cannot fail
// half-way with a database error the golfer cannot act on.
void checkKindsOf(Persistence::Connection& c, const std::string& table, const std::string& kind)
{
    struct Column {
        std::string name;
        std::string type;
    };
    std::vector<Column> columns;
    c.forEachRow("SELECT name, type FROM pragma_table_info(?)", {table},
                 [&](const Persistence::Row& row) {
                     columns.push_back({row.text("name"), row.text("type")});
                 });
    // The schema is the migrations' own by now, so its names are safe to quote.
    std::string sql = "SELECT ";
    for (const auto& column : columns)
        sql += std::string(&column == &columns.front() ? "" : ", ") + "typeof(\"" + column.name +
               "\") AS \"" + column.name + "\"";
    sql += " FROM \"" + table + "\"";
    c.forEachRow(sql, {}, [&](const Persistence::Row& row) {
        for (const auto& column : columns)
            if (auto expected = wrongKind(column.type, row.text(column.name)))
                throw ImportError::refusedRow(SwingModel::RowCheck::wrongKindRefusal(
                    kind, fieldOf(table, column.name), *expected));
    });
}

// No row of the table takes more bytes than a sync carries (or, for a row that never travels,
// than the library keeps), judged before any of its values is read: a row of hundreds of
// megabytes is refused as soon as any other. A row that passes is read whole and judged again.
void checkSizesOf(Persistence::Connection& c, const std::string& table, const std::string& kind,
                  std::uint64_t limit = SwingModel::RowCheck::maximumRowBytes,
                  SwingModel::RowCheck::Flaw flaw = SwingModel::RowCheck::Flaw::tooLarge)
{
    if (auto large = StoredSize::firstRowLargerThan(c, table, limit))
        throw ImportError::refusedRow(
            SwingModel::RowCheck::flawRefusal(kind, fieldOf(table, large->largestColumn), flaw));
}

// Every row, deleted ones too, as the library will read and sync it: a row the phone's offer
// would be refused for is refused here, or every later sync would stop at it for good. Its
// revision is checked as stored: the library's next stamp counts a counter that reading the
// row drops. `each` sees every row that passed.
template <class Record>
void checkRowsOf(Persistence::Connection& c, const std::string& kind,
                 const std::function<void(const Record&)>& each = {})
{
    using Mapping = Persistence::RecordMapping<Record>;
    checkKindsOf(c, Mapping::table, kind);
    checkSizesOf(c, Mapping::table, kind);
    const auto sql =
        "SELECT " + Persistence::selectList<Record>() + " FROM \"" + Mapping::table + "\"";
    c.forEachRow(sql, {}, [&](const Persistence::Row& row) {
        const auto record = Mapping::fromRow(row);
        const SwingModel::RowCheck::StoredRevision stored{row.optionalInt64("revision_counter"),
                                                          row.optionalText("revision_device")};
        if (auto refused = SwingModel::RowCheck::refusal(record, stored))
            throw ImportError::refusedRow(*refused);
        if (each)
            each(record);
    });
}

// Pose tracks, deleted ones too, as the library reads them: kinds first, so that reading them
// cannot fail, and sizes, so that reading one costs no more than a track of the longest swing;
// then the track itself.
void checkPoseTracks(Persistence::Connection& c, const Persistence::LibraryTables::Table& table)
{
    checkKindsOf(c, std::string(table.name), std::string(table.kind));
    checkSizesOf(c, std::string(table.name), std::string(table.kind),
                 SwingModel::RowCheck::maximumPoseTrackBytes,
                 SwingModel::RowCheck::Flaw::tooLargeToKeep);
    Persistence::PoseRepository::forEachStored(
        c, [](const SwingModel::RowCheck::StoredPoseTrack& track) {
            if (auto refused = SwingModel::RowCheck::refusal(track))
                throw ImportError::refusedRow(*refused);
        });
}

// The library stamps its next edit with its device identifier, and every row it stamps must
// pass the row check; a library without one makes its own. A text longer than any UUID is
// refused before it is read.
void checkDeviceIdentifier(Persistence::Connection& c)
{
    constexpr std::uint64_t uuidBytes = 36;
    std::optional<std::string> refused;
    c.forEachRow(
        "SELECT typeof(value) AS kind, rowid FROM library_metadata WHERE key = 'device_id'", {},
        [&](const Persistence::Row& row) {
            std::string identifier;
            if (row.text("kind") == "text" &&
                StoredSize::textBytesAtLeast(c, "library_metadata", "value", row.int64("rowid")) <=
                    uuidBytes)
                identifier = c.fetchText("SELECT value FROM library_metadata WHERE rowid = ?",
                                         {row.int64("rowid")})
                                 .value_or("");
            refused = SwingModel::RowCheck::deviceIdentifierRefusal(identifier);
        });
    if (refused)
        throw ImportError::refusedRow(*refused);
}

// Checks every row of the staged database and returns its swings, deleted ones too: only
// their media folders are made.
std::set<std::string, std::less<>> checkRows(const fs::path& staged)
{
    auto c = Persistence::Connection::open(staged / databaseName,
                                           Persistence::Connection::Mode::readOnly);
    std::set<std::string, std::less<>> swings;
    Persistence::LibraryTables::forEach(
        [&]<class Row>(const Persistence::LibraryTables::Table& table, std::type_identity<Row>) {
            if constexpr (std::is_same_v<Row, SwingModel::RowCheck::StoredPoseTrack>)
                checkPoseTracks(c, table);
            else if constexpr (std::is_same_v<Row, SwingModel::SwingRecord>)
                checkRowsOf<Row>(c, std::string(table.kind),
                                 [&](const Row& swing) { swings.insert(swing.id); });
            else
                checkRowsOf<Row>(c, std::string(table.kind));
        });
    checkDeviceIdentifier(c);
    return swings;
}

// Whether the archive holds every media file its manifest lists, and no other: the export lists
// what the library's media folder held.
bool holdsDeclaredMedia(const ZipReader& reader, const LibraryManifest& manifest)
{
    std::int64_t entries = 0;
    unsigned __int128 bytes = 0;
    for (const auto& e : reader.entries()) {
        if (e.name.starts_with("Media/")) {
            ++entries;
            bytes += e.size;
        }
    }
    return entries == manifest.media.entryCount && manifest.media.totalBytes >= 0 &&
           bytes == static_cast<unsigned __int128>(manifest.media.totalBytes);
}

// Every living swing's movie is in the staged folder, or the swing was waiting for its video in
// the library exported (a phone offered the swing and never sent the movie), a state the library
// lives with and a later sync mends. Decided per swing: it was waiting only when the archive
// holds nothing in that swing's media folder but the filmstrip its row names, every media file
// in the archive is one the database names, under the name it names, and the archive holds
// exactly the media its manifest lists. Anything else is a movie lost on the way (renamed,
// moved into another folder, or named otherwise by the database), and the archive is refused.
// Whether a movie is in the staged folder: a path that leads out of it, or to anything but a
// regular file, counts as missing.
std::function<bool(const std::string&)> presentIn(const fs::path& staged)
{
    std::error_code ec;
    return [staged,
            prefix = fs::weakly_canonical(staged, ec).native() + "/"](const std::string& path) {
        std::error_code resolveError;
        auto resolved = fs::weakly_canonical(staged / path, resolveError);
        return !resolveError && resolved.native().compare(0, prefix.size(), prefix) == 0 &&
               fs::is_regular_file(resolved, resolveError);
    };
}

// Whether a movie is among the archive's entries that an import writes, judged before anything
// is extracted.
std::function<bool(const std::string&)> presentIn(const ZipReader& reader)
{
    auto written = std::make_shared<std::set<std::string, std::less<>>>();
    for (const auto& e : reader.entries())
        if (mayBeWritten(e))
            written->insert(e.name);
    return [written](const std::string& path) { return written->contains(path); };
}

// `present` answers whether the movie a row names arrives in the library. Reads the database in
// the folder `staged`.
void checkMediaPresent(const fs::path& staged, const ZipReader& reader,
                       const LibraryManifest& manifest,
                       const std::function<bool(const std::string&)>& present)
{
    auto c = Persistence::Connection::open(staged / databaseName,
                                           Persistence::Connection::Mode::readOnly);
    std::set<std::string, std::less<>> named;
    c.forEachRow("SELECT proxy_path, filmstrip_path FROM swing", {},
                 [&](const Persistence::Row& row) {
                     for (const char* column : {"proxy_path", "filmstrip_path"})
                         if (auto path = row.optionalText(column); path && !path->empty())
                             named.insert(*path);
                 });
    std::map<std::string, std::vector<std::string>, std::less<>> filesByFolder;
    bool everyFileNamed = true;
    constexpr std::string_view media = "Media/";
    for (const auto& e : reader.entries()) {
        if (!e.name.starts_with(media) || e.name.ends_with('/'))
            continue; // a folder entry carries no movie
        everyFileNamed = everyFileNamed && named.contains(e.name);
        const auto rest = std::string_view(e.name).substr(media.size());
        filesByFolder[std::string(rest.substr(0, rest.find('/')))].push_back(e.name);
    }
    const bool mayWait = everyFileNamed && holdsDeclaredMedia(reader, manifest);

    std::optional<std::string> missing;
    c.forEachRow("SELECT id, proxy_path, filmstrip_path FROM swing WHERE deleted_at IS NULL", {},
                 [&](const Persistence::Row& row) {
                     if (missing)
                         return;
                     auto path = row.optionalText("proxy_path").value_or("");
                     if (path.empty())
                         return; // a swing without a proxy movie has nothing to look for
                     if (present(path))
                         return;
                     auto files = filesByFolder.find(row.text("id"));
                     const auto filmstrip = row.optionalText("filmstrip_path");
                     if (mayWait && (files == filesByFolder.end() ||
                                     std::ranges::all_of(files->second, [&](const auto& name) {
                                         return name == filmstrip;
                                     })))
                         return; // waiting for its video
                     missing = path;
                 });
    if (missing)
        throw ImportError::mediaMissing(*missing);
}

} // namespace

LibraryImporter::LibraryImporter() : LibraryImporter(Environment{}) {}

LibraryImporter::LibraryImporter(Environment environment) : environment_(std::move(environment))
{
    if (!environment_.availableCapacity)
        environment_.availableCapacity = volumeCapacity;
    if (!environment_.reached)
        environment_.reached = [](Step) {};
}

std::int64_t LibraryImporter::requiredSpace(std::int64_t manifestMediaBytes,
                                            std::uint64_t archiveEntryBytes)
{
    using Wide = unsigned __int128;
    Wide bytes = std::max<Wide>(static_cast<Wide>(std::max<std::int64_t>(manifestMediaBytes, 0)),
                                archiveEntryBytes);
    Wide needed = bytes * 11 / 10 + headroom;
    return static_cast<std::int64_t>(
        std::min<Wide>(needed, std::numeric_limits<std::int64_t>::max()));
}

namespace {

// A new staging folder beside the library: "<root>.incoming-<UUID>".
fs::path stagingFolder(const fs::path& libraryRoot)
{
    const auto root = splitRoot(libraryRoot);
    return root.parent / (root.name + ".incoming-" + SwingModel::Uuid::random());
}

// The bytes of the entries an import may write; sizes whose sum does not fit one count are an
// archive cut short.
std::uint64_t bytesToWrite(const ZipReader& reader, const fs::path& archive)
{
    std::uint64_t total = 0;
    for (const auto& e : reader.entries()) {
        if (!mayBeWritten(e))
            continue;
        if (e.size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - total)
            throw ArchiveError::truncated(archive.filename().string());
        total += e.size;
    }
    return total;
}

// Refuses an import that the volume of `folder` has no room for, before anything is written
// there.
void requireRoom(const LibraryImporter::Environment& environment, const LibraryManifest& manifest,
                 std::uint64_t bytes, const fs::path& folder)
{
    const auto needed = LibraryImporter::requiredSpace(manifest.media.totalBytes, bytes);
    const auto available = environment.availableCapacity(folder);
    if (available < needed)
        throw ImportError::notEnoughSpace(needed, available);
}

// The manifest, decoded and validated, and every entry name: all of an archive that is read
// before its database.
LibraryManifest checkedManifest(const ZipReader& reader)
{
    auto bytes = reader.data("manifest.json", LibraryImporter::manifestSizeLimit);
    auto manifest = SwingModel::decodeJsonText<LibraryManifest>(bytes);
    auto registered = Persistence::LibraryMigrations::migrator().registeredIdentifiers();
    manifest.validate(std::set<std::string>(registered.begin(), registered.end()),
                      LibraryImporter::supportedAnnotationSchema);
    for (const auto& entry : reader.entries()) {
        if (!ZipReader::isSafeEntryName(entry.name))
            throw ArchiveError::unsafeEntryName(entry.name);
        if (LibraryLayout::placementOf(entry.name) == LibraryLayout::Placement::refused)
            throw ArchiveError::foreignEntry(entry.name);
    }
    return manifest;
}

} // namespace

LibraryManifest LibraryImporter::inspect(const fs::path& archive, const fs::path& libraryRoot,
                                         const Progress& progress, std::stop_token stop) const
{
    const auto report = [&](double fraction) {
        if (progress)
            progress(fraction);
    };
    const Persistence::Connection::StopScope stopStatements(stop);
    try {
        report(0.0);
        ZipReader reader(archive);
        auto manifest = checkedManifest(reader);
        const auto bytes = bytesToWrite(reader, archive);
        // The database is checked as `prepare` checks the staged one, in a folder of its own
        // that goes again, so that what the golfer confirms is what the import brings. The
        // folder lies beside the library, where the start-up recovery removes what a killed
        // inspection left.
        const auto folder =
            libraryRoot.empty()
                ? fs::temp_directory_path() / ("velloran-inspect-" + SwingModel::Uuid::random())
                : stagingFolder(libraryRoot);
        fs::create_directories(folder);
        const detail::RemoveOnExit removeFolder(folder);
        environment_.reached(Step::stagingCreated);
        // Judged as `prepare` judges it, before the database is written out: an import the disk
        // has no room for is refused before the golfer is asked anything.
        requireRoom(environment_, manifest, bytes, folder);
        // Writing the database out is the first half of the work, checking it the second.
        std::uint64_t size = 1;
        for (const auto& e : reader.entries())
            if (e.name == databaseName)
                size = std::max<std::uint64_t>(e.size, 1);
        std::uint64_t written = 0;
        reader.extractAll(
            folder,
            [&](std::int64_t count) {
                written += static_cast<std::uint64_t>(count);
                report(0.5 *
                       std::min(1.0, static_cast<double>(written) / static_cast<double>(size)));
                environment_.reached(Step::entryExtracted);
            },
            [&] { return stop.stop_requested(); }, isDatabase);
        checkDatabase(folder, manifest, [&](Step step) {
            environment_.reached(step);
            SwingModel::throwIfCancelled(stop);
            report(step == Step::databaseValidated ? 0.6 : 0.9);
        });
        checkMediaPresent(folder, reader, manifest, presentIn(reader));
        SwingModel::throwIfCancelled(stop);
        report(1.0);
        return manifest;
    } catch (const SwingModel::CancellationError&) {
        throw;
    } catch (...) {
        // A statement given up, or a step failing because of it, is the stop itself.
        if (stop.stop_requested())
            throw SwingModel::CancellationError();
        throw;
    }
}

fs::path LibraryImporter::prepare(const fs::path& archive, const fs::path& libraryRoot,
                                  const Progress& progress, std::stop_token stop) const
{
    const Persistence::Connection::StopScope stopStatements(stop);
    const auto manifest = checkedManifest(ZipReader(archive));
    const auto staged = stagingFolder(libraryRoot);
    fs::create_directories(staged);
    try {
        environment_.reached(Step::stagingCreated);
        ZipReader reader(archive);
        const auto total = bytesToWrite(reader, archive);
        requireRoom(environment_, manifest, total, staged);

        const double scale = static_cast<double>(std::max<std::uint64_t>(total, 1));
        std::uint64_t written = 0;
        auto extract = [&](const ZipReader::Selection& selected) {
            reader.extractAll(
                staged,
                [&](std::int64_t count) {
                    written += static_cast<std::uint64_t>(count);
                    if (progress)
                        progress(std::min(1.0, static_cast<double>(written) / scale));
                    environment_.reached(Step::entryExtracted);
                },
                [&] { return stop.stop_requested(); }, selected);
        };
        // The database first: the media of swings it does not hold are never written, so an
        // archive cannot make folders of its own under "Media".
        extract(isDatabase);
        checkDatabase(staged, manifest, environment_.reached);
        const auto swings = checkRows(staged);
        extract([&](const ZipEntry& e) {
            const auto folder = LibraryLayout::swingFolderOf(e.name);
            return folder && swings.contains(*folder);
        });
        checkMediaPresent(staged, reader, manifest, presentIn(staged));
        environment_.reached(Step::mediaChecked);
    } catch (...) {
        std::error_code ec;
        fs::remove_all(staged, ec);
        // A statement given up, or a step failing because of it, is the stop itself.
        if (stop.stop_requested())
            throw SwingModel::CancellationError();
        throw;
    }
    if (progress)
        progress(1.0);
    return staged;
}

std::optional<fs::path> LibraryImporter::commit(const fs::path& staged,
                                                const fs::path& libraryRoot) const
{
    const auto root = splitRoot(libraryRoot);
    const auto stagedPath = fs::absolute(staged).lexically_normal();
    const auto backup = root.parent / (root.name + ".previous-" + [] {
                            auto stamp = detail::wholeSecondsUtc(std::chrono::system_clock::now());
                            std::erase(stamp, ':');
                            return stamp;
                        }());
    auto stagedIdentity = identityOf(stagedPath);
    if (!stagedIdentity)
        throwFileError(ENOTDIR, "cannot find the staged library", stagedPath);
    std::error_code ec;
    const bool hadLibrary = fs::exists(fs::symlink_status(root.root(), ec));
    if (hadLibrary && fs::exists(fs::symlink_status(backup, ec)))
        throwFileError(EEXIST, "cannot keep the library as", backup);

    const auto journal = journalPath(root);
    writeJournal(journal, {{"staged", stagedPath.filename().string()},
                           {"backup", backup.filename().string()},
                           {"device", static_cast<std::uint64_t>(stagedIdentity->device)},
                           {"inode", static_cast<std::uint64_t>(stagedIdentity->inode)}});
    environment_.reached(Step::swapRecorded);
    try {
        completeSwap(root.root(), stagedPath, stagedPath, backup, environment_.reached);
    } catch (...) {
        // Nothing was exchanged: put the staged folder back under its own name, so the next
        // start removes it, and forget the swap.
        // The old library is still in place: undo. Any other state is finished at the next
        // start from the record.
        auto atRoot = identityOf(root.root());
        if (atRoot && atRoot != stagedIdentity) {
            if (identityOf(backup) == stagedIdentity)
                ::rename(backup.c_str(), stagedPath.c_str());
            removeJournal(journal);
        }
        throw;
    }
    syncFolder(root.parent);
    removeJournal(journal);
    environment_.reached(Step::committed);
    if (!hadLibrary)
        return std::nullopt;
    return backup;
}

void LibraryImporter::recoverInterruptedImport(const fs::path& libraryRoot)
{
    const auto root = splitRoot(libraryRoot);
    const auto journal = journalPath(root);
    std::error_code ec;
    if (fs::exists(journal, ec)) {
        try {
            auto record = nlohmann::json::parse(detail::readWholeFile(journal));
            const auto stagedName = root.parent / record.at("staged").get<std::string>();
            const auto backup = root.parent / record.at("backup").get<std::string>();
            const Identity staged{static_cast<dev_t>(record.at("device").get<std::uint64_t>()),
                                  static_cast<ino_t>(record.at("inode").get<std::uint64_t>())};
            // The names come from our own record, but are still kept beside the library.
            auto besideLibrary = [&](const fs::path& p) {
                return p.parent_path() == root.parent &&
                       p.filename().string().rfind(root.name + ".", 0) == 0;
            };
            if (besideLibrary(stagedName) && besideLibrary(backup) &&
                identityOf(root.root()) != staged) {
                std::optional<fs::path> stagedAt;
                if (identityOf(stagedName) == staged)
                    stagedAt = stagedName;
                else if (identityOf(backup) == staged)
                    stagedAt = backup;
                if (stagedAt)
                    completeSwap(root.root(), *stagedAt, stagedName, backup, [](Step) {});
            }
            syncFolder(root.parent);
            removeJournal(journal);
        } catch (const std::exception&) {
            // Left for the next start; the library folder is whole in every state the swap
            // passes through.
            return;
        }
    }
    fs::remove(journal.string() + ".tmp", ec);

    const auto prefix = root.name + ".incoming-";
    for (fs::directory_iterator it(root.parent, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().rfind(prefix, 0) == 0) {
            std::error_code removeError;
            fs::remove_all(it->path(), removeError);
        }
    }
}

} // namespace LibraryArchive
