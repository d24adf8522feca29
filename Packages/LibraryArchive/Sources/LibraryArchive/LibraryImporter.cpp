#include "LibraryArchive/LibraryImporter.h"

#include "LibraryArchive/ArchiveError.h"
#include "LibraryArchive/ArchiveTime.h"
#include "LibraryArchive/FileAccess.h"
#include "LibraryArchive/LibraryLayout.h"
#include "LibraryArchive/StagedSchema.h"
#include "LibraryArchive/ZipReader.h"

#include "Persistence/Connection.h"
#include "Persistence/DatabaseError.h"
#include "Persistence/DatabasePool.h"
#include "Persistence/LibraryDatabase.h"
#include "Persistence/LibraryIdentity.h"
#include "Persistence/LibraryMigrations.h"
#include "Persistence/Migrator.h"
#include "Persistence/RecordMapping.h"
#include "SwingModel/JsonCoding.h"
#include "SwingModel/RowCheck.h"
#include "SwingModel/Uuid.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

bool isExtracted(const ZipEntry& entry)
{
    return LibraryLayout::placementOf(entry.name) == LibraryLayout::Placement::extracted;
}

// The database, "README.txt" and "manifest.json": everything of the library but its media.
bool isTopLevelFile(const ZipEntry& entry)
{
    return isExtracted(entry) && !LibraryLayout::swingFolderOf(entry.name);
}

// The integrity check of a staged database, or the ImportError of one that SQLite cannot read
// as a database at all.
std::string integrityOf(Persistence::Connection& c)
{
    try {
        return c.fetchText("PRAGMA integrity_check").value_or("unknown");
    } catch (const Persistence::DatabaseError& error) {
        const int code = error.primaryResultCode();
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
            throw ImportError::databaseUnreadable(code);
        throw;
    }
}

void validateStaged(const fs::path& staged)
{
    const auto database = staged / databaseName;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(database, ec)))
        throw ImportError::databaseMissing();
    removeSideFiles(database);

    auto c = Persistence::Connection::open(database, Persistence::Connection::Mode::readOnly);
    auto integrity = integrityOf(c);
    if (integrity != "ok")
        throw ImportError::integrityCheckFailed(integrity);
    auto applicationID = c.fetchInt32("PRAGMA application_id").value_or(0);
    if (applicationID != 0 && applicationID != Persistence::LibraryIdentity::applicationID)
        throw ImportError::notOurDatabase(applicationID);
    // Nothing of the archive's own may run while the migrations write to it.
    StagedSchema::requireNoCode(c);

    // The manifest only describes the database; the database itself must not be newer than
    // this program either.
    auto version = c.fetchInt32("PRAGMA user_version").value_or(0);
    if (version > Persistence::LibraryIdentity::schemaVersion)
        throw ImportError::migrationFailed(Persistence::LibraryDatabase::TooNewError(
                                               version, Persistence::LibraryIdentity::schemaVersion)
                                               .what());
    auto registered = Persistence::LibraryMigrations::migrator().registeredIdentifiers();
    for (const auto& applied : Persistence::Migrator::appliedIdentifiers(c))
        if (std::find(registered.begin(), registered.end(), applied) == registered.end())
            throw ImportError::migrationFailed(
                "The library database records a schema change this version does not know: " +
                applied);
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

// Every row, deleted ones too, as the library will read and sync it: a row the phone's offer
// would be refused for is refused here, or every later sync would stop at it for good. `each`
// sees every row that passed.
template <class Record>
void checkRowsOf(Persistence::Connection& c, const std::function<void(const Record&)>& each = {})
{
    using Mapping = Persistence::RecordMapping<Record>;
    const auto sql =
        "SELECT " + Persistence::selectList<Record>() + " FROM \"" + Mapping::table + "\"";
    c.forEachRow(sql, {}, [&](const Persistence::Row& row) {
        const auto record = Mapping::fromRow(row);
        if (auto refused = SwingModel::RowCheck::refusal(record))
            throw ImportError::refusedRow(*refused);
        if (each)
            each(record);
    });
}

// Checks every row of the staged database and returns its swings, deleted ones too: only
// their media folders are made.
std::set<std::string, std::less<>> checkRows(const fs::path& staged)
{
    auto c = Persistence::Connection::open(staged / databaseName,
                                           Persistence::Connection::Mode::readOnly);
    std::set<std::string, std::less<>> swings;
    checkRowsOf<SwingModel::SessionRecord>(c);
    checkRowsOf<SwingModel::SwingRecord>(
        c, [&](const SwingModel::SwingRecord& swing) { swings.insert(swing.id); });
    checkRowsOf<SwingModel::MarkerRecord>(c);
    checkRowsOf<SwingModel::ShaftPlacementRecord>(c);
    return swings;
}

void checkMediaPresent(const fs::path& staged)
{
    auto c = Persistence::Connection::open(staged / databaseName,
                                           Persistence::Connection::Mode::readOnly);
    std::optional<std::string> missing;
    std::error_code ec;
    const auto base = fs::weakly_canonical(staged, ec);
    const auto prefix = base.native() + "/";
    c.forEachRow("SELECT proxy_path FROM swing WHERE deleted_at IS NULL", {},
                 [&](const Persistence::Row& row) {
                     if (missing)
                         return;
                     auto path = row.optionalText("proxy_path").value_or("");
                     if (path.empty())
                         return; // a swing without a proxy movie has nothing to look for
                     // Resolved inside the staged folder: a path that leads out of it, or to
                     // anything but a regular file, counts as missing.
                     std::error_code resolveError;
                     auto resolved = fs::weakly_canonical(staged / path, resolveError);
                     bool inside =
                         !resolveError && resolved.native().compare(0, prefix.size(), prefix) == 0;
                     if (!inside || !fs::is_regular_file(resolved, resolveError))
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

LibraryManifest LibraryImporter::inspect(const fs::path& archive) const
{
    ZipReader reader(archive);
    auto bytes = reader.data("manifest.json", manifestSizeLimit);
    auto manifest = SwingModel::decodeJsonText<LibraryManifest>(bytes);
    auto registered = Persistence::LibraryMigrations::migrator().registeredIdentifiers();
    manifest.validate(std::set<std::string>(registered.begin(), registered.end()),
                      supportedAnnotationSchema);
    for (const auto& entry : reader.entries()) {
        if (!ZipReader::isSafeEntryName(entry.name))
            throw ArchiveError::unsafeEntryName(entry.name);
        if (LibraryLayout::placementOf(entry.name) == LibraryLayout::Placement::refused)
            throw ArchiveError::foreignEntry(entry.name);
    }
    return manifest;
}

fs::path LibraryImporter::prepare(const fs::path& archive, const fs::path& libraryRoot,
                                  const Progress& progress, std::stop_token stop) const
{
    const auto manifest = inspect(archive);
    const auto root = splitRoot(libraryRoot);
    const auto staged = root.parent / (root.name + ".incoming-" + SwingModel::Uuid::random());
    fs::create_directories(staged);
    try {
        environment_.reached(Step::stagingCreated);
        ZipReader reader(archive);
        std::uint64_t total = 0;
        for (const auto& e : reader.entries()) {
            if (!isExtracted(e))
                continue;
            if (e.size >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - total)
                throw ArchiveError::truncated(archive.filename().string());
            total += e.size;
        }
        const auto needed = requiredSpace(manifest.media.totalBytes, total);
        const auto available = environment_.availableCapacity(staged);
        if (available < needed)
            throw ImportError::notEnoughSpace(needed, available);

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
        extract(isTopLevelFile);
        validateStaged(staged);
        environment_.reached(Step::databaseValidated);
        migrateStaged(staged);
        environment_.reached(Step::databaseMigrated);
        checkSchema(staged);
        const auto swings = checkRows(staged);
        extract([&](const ZipEntry& e) {
            const auto folder = LibraryLayout::swingFolderOf(e.name);
            return folder && swings.contains(*folder);
        });
        checkMediaPresent(staged);
        environment_.reached(Step::mediaChecked);
    } catch (...) {
        std::error_code ec;
        fs::remove_all(staged, ec);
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
