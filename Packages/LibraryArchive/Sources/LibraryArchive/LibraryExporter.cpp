#include "LibraryArchive/LibraryExporter.h"

#include "LibraryArchive/ArchiveError.h"
#include "LibraryArchive/ArchiveTime.h"
#include "LibraryArchive/FileAccess.h"
#include "LibraryArchive/LibrarySnapshot.h"
#include "LibraryArchive/ZipReader.h"
#include "LibraryArchive/ZipWriter.h"

#include "Persistence/Connection.h"
#include "Persistence/LibraryIdentity.h"
#include "Persistence/LibraryTables.h"
#include "Persistence/PoseRepository.h"
#include "Persistence/RecordMapping.h"
#include "Persistence/SessionStamp.h"
#include "SwingModel/Cancellation.h"
#include "SwingModel/DeletionTrace.h"
#include "SwingModel/MediaHolds.h"
#include "SwingModel/RowCheck.h"
#include "SwingModel/Uuid.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <system_error>

namespace LibraryArchive {

namespace fs = std::filesystem;

const std::string LibraryExporter::readmeText =
    "Velloran library archive\n"
    "========================\n"
    "\n"
    "library.sqlite is a standard SQLite 3 database. No special tooling is\n"
    "needed to read it \u2014 `sqlite3 library.sqlite` works.\n"
    "\n"
    "The `swing` table's proxy_path and filmstrip_path columns are paths\n"
    "relative to this folder, so `Media/<id>/proxy.mov` here is exactly what\n"
    "the database refers to. Annotations are JSON in swing.annotations_json.\n"
    "\n"
    "Rows with a non-null deleted_at are deleted and should be ignored.";

namespace {

struct MediaEntry {
    fs::path url;
    std::string name;
    std::int64_t size = 0;
};

std::int64_t fileSize(const fs::path& file)
{
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

std::vector<MediaEntry> mediaEntries(const fs::path& root)
{
    std::vector<MediaEntry> entries;
    const auto media = root / "Media";
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(media, ec)))
        return entries;
    // Symbolic links are neither followed nor archived: the archive holds the library's own
    // files only.
    fs::recursive_directory_iterator it(media, fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return entries;
    const auto prefix = root.native() + "/";
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) {
            ec.clear();
            continue;
        }
        // What a deletion not finished yet left of a swing's media is no swing's: a trace is
        // passed over whole, whatever stands there by its name, and never walked.
        if (it.depth() == 0 && SwingModel::DeletionTrace::swingOf(it->path().filename().string())) {
            it.disable_recursion_pending();
            continue;
        }
        auto status = it->symlink_status();
        if (!fs::is_regular_file(status))
            continue;
        const auto path = it->path().lexically_normal();
        if (path.native().compare(0, prefix.size(), prefix) != 0)
            continue;
        auto name = path.native().substr(prefix.size());
        // What the import would refuse is never written.
        if (name.size() > 0xffff || !ZipReader::isSafeEntryName(name))
            continue;
        std::error_code sizeError;
        auto size = it->file_size(sizeError);
        entries.push_back({path, std::move(name), sizeError ? 0 : static_cast<std::int64_t>(size)});
    }
    std::sort(entries.begin(), entries.end(),
              [](const MediaEntry& a, const MediaEntry& b) { return a.name < b.name; });
    return entries;
}

// A stored row as the row check sees it, with its identifier and whether it is deleted.
struct CheckedRow {
    std::optional<std::string> refusal;
    std::string id;
    bool deleted = false;
};

// Every row of one table, deleted ones too, as the row check judges it.
template <class Record>
void forEachChecked(Persistence::Connection& c, const std::function<void(CheckedRow)>& each)
{
    using Mapping = Persistence::RecordMapping<Record>;
    c.forEachRow(
        "SELECT " + Persistence::selectList<Record>() + " FROM \"" + Mapping::table + "\"", {},
        [&](const Persistence::Row& row) {
            const auto record = Mapping::fromRow(row);
            each({SwingModel::RowCheck::refusal(record, {row.optionalInt64("revision_counter"),
                                                         row.optionalText("revision_device")}),
                  record.id, record.deletedAt.has_value()});
        });
}

template <>
void forEachChecked<SwingModel::RowCheck::StoredPoseTrack>(
    Persistence::Connection& c, const std::function<void(CheckedRow)>& each)
{
    Persistence::PoseRepository::forEachStored(
        c, [&](const SwingModel::RowCheck::StoredPoseTrack& track) {
            each({SwingModel::RowCheck::refusal(track), track.id, track.deletedAt.has_value()});
        });
}

// A row as the golfer knows it, in the sentence that names it: the session it is, or the swing it
// is or belongs to, as the library shows them ("It belongs to Swing 2 of the session “Range” of
// 1 May, 13:34."). Its identifier, which the library shows nowhere, only when neither is in the
// library.
std::string rowAsKnown(Persistence::Connection& c, const Persistence::LibraryTables::Table& table,
                       const std::string& id)
{
    const auto name = table.name;
    const auto byIdentifier =
        "Its identifier is \u201c" + SwingModel::RowCheck::shownIdentifier(id) + "\u201d.";
    try {
        std::string sessionID = id;
        std::string swing;
        if (name != "session") {
            // A row of a swing names it in its parent column.
            const auto swingID =
                name == "swing"
                    ? std::optional(id)
                    : c.fetchText("SELECT \"" + std::string(table.parentColumn) + "\" FROM \"" +
                                      std::string(name) + "\" WHERE id = ?",
                                  {id});
            if (!swingID)
                return byIdentifier;
            std::int64_t ordinal = -1;
            std::optional<std::string> inSession;
            c.forEachRow("SELECT ordinal, session_id FROM swing WHERE id = ?", {*swingID},
                         [&](const Persistence::Row& row) {
                             ordinal = row.int64("ordinal");
                             inSession = row.text("session_id");
                         });
            if (!inSession || ordinal < 0 || ordinal == std::numeric_limits<std::int64_t>::max())
                return byIdentifier;
            swing = "Swing " + std::to_string(ordinal + 1) + " of ";
            sessionID = *inSession;
        }
        std::optional<std::string> title;
        std::optional<std::string> stamp;
        c.forEachRow("SELECT title, captured_at, created_at FROM session WHERE id = ?", {sessionID},
                     [&](const Persistence::Row& row) {
                         title = row.optionalText("title");
                         stamp = Persistence::SessionStamp::label(row.optionalText("captured_at"),
                                                                  row.text("created_at"));
                     });
        if (!title)
            return byIdentifier;
        return std::string(name == "session" || name == "swing" ? "It is " : "It belongs to ") +
               swing + "the session \u201c" + SwingModel::RowCheck::shownIdentifier(*title) +
               "\u201d" + (stamp ? " of " + *stamp : std::string()) + ".";
    } catch (const std::exception&) {
        // A row too damaged to say whose it is is named by what it holds itself.
        return byIdentifier;
    }
}

// Whether the row `id` of `table` and everything it belongs to are living: a row of a deleted
// swing is gone for the golfer, who could neither find it nor delete it.
bool ownedByLiving(Persistence::Connection& c, const Persistence::LibraryTables::Table& table,
                   const std::string& id)
{
    if (table.parentTable.empty())
        return true;
    using Persistence::LibraryTables::quoted;
    try {
        const auto owner = c.fetchText("SELECT " + quoted(table.parentColumn) + " FROM " +
                                           quoted(table.name) + " WHERE id = ?",
                                       {id});
        if (!owner || !c.fetchInt64("SELECT 1 FROM " + quoted(table.parentTable) +
                                        " WHERE id = ? AND deleted_at IS NULL",
                                    {*owner}))
            return false;
        for (const auto& parent : Persistence::LibraryTables::all)
            if (parent.name == table.parentTable)
                return ownedByLiving(c, parent, *owner);
    } catch (const std::exception&) {
        // A row too damaged to say whose it is is named by what it holds itself.
    }
    return true;
}

// The snapshot as an import takes it, or the row that stops the export: the deleted rows the
// row check refuses, and those of deleted owners, are left out (their own rows go with them),
// and the first living one it refuses is kept.
void keepImportableRows(const fs::path& snapshot)
{
    auto c =
        Persistence::Connection::open(snapshot, Persistence::Connection::Mode::readWriteCreate);
    std::optional<UnexportableRow> living;
    c.execute("BEGIN IMMEDIATE");
    Persistence::LibraryTables::forEach(
        [&]<class Row>(const Persistence::LibraryTables::Table& table, std::type_identity<Row>) {
            std::vector<std::string> deleted;
            forEachChecked<Row>(c, [&](CheckedRow row) {
                if (row.refusal && (row.deleted || !ownedByLiving(c, table, row.id)))
                    deleted.push_back(std::move(row.id));
                else if (row.refusal && !living)
                    living.emplace(*row.refusal, rowAsKnown(c, table, row.id));
            });
            for (const auto& id : deleted)
                c.execute("DELETE FROM \"" + std::string(table.name) + "\" WHERE id = ?", {id});
        });
    c.execute("COMMIT");
    if (living)
        throw *living;
    if (auto device = c.fetchText("SELECT value FROM library_metadata WHERE key = 'device_id'"))
        if (auto refusal = SwingModel::RowCheck::deviceIdentifierRefusal(*device))
            throw UnexportableRow(*refusal, {});
}

LibraryManifest buildManifest(const fs::path& snapshot, const std::vector<MediaEntry>& media,
                              const AppVersion& appVersion,
                              const Persistence::LibraryDatabase& database)
{
    LibraryManifest m;
    {
        auto c = Persistence::Connection::open(snapshot, Persistence::Connection::Mode::readOnly);
        m.database.counts = LibrarySnapshot::rowCounts(c);
        m.database.annotationSchemaVersionMax =
            c.fetchInt64("SELECT COALESCE(MAX(annotations_schema_version), 1) FROM swing")
                .value_or(1);
    }
    auto applied = database.appliedMigrations(); // a set: already in code-point order
    m.format = LibraryManifest::currentFormat;
    m.formatVersion = LibraryManifest::currentFormatVersion;
    m.exportedAt = detail::wholeSecondsUtc(std::chrono::system_clock::now());
    m.app = {Persistence::LibraryIdentity::bundleIdentifier, appVersion.shortVersion,
             appVersion.build};
    m.database.file = "library.sqlite";
    m.database.journalMode = "delete";
    m.database.appliedMigrations.assign(applied.begin(), applied.end());
    m.media.entryCount = static_cast<std::int64_t>(media.size());
    for (const auto& e : media)
        m.media.totalBytes += e.size;
    m.sourceVideosIncluded = false;
    return m;
}

} // namespace

UnexportableRow::UnexportableRow(const std::string& refusal, const std::string& row)
    : std::runtime_error(
          "This library holds a row that no library could import, so no archive was written. " +
          refusal + (row.empty() ? std::string() : " " + row))
{
}

LibraryManifest LibraryExporter::exportLibrary(const fs::path& libraryRoot,
                                               const Persistence::LibraryDatabase& database,
                                               const fs::path& to, const AppVersion& appVersion,
                                               const Progress& progress, std::stop_token stop) const
{
    const auto root = fs::absolute(libraryRoot).lexically_normal();
    const auto rootPath = root.has_filename() ? root : root.parent_path();
    std::error_code ec;
    if (!fs::is_directory(rootPath, ec))
        throw ArchiveError::cannotRead(rootPath.filename().string());

    // Whatever a deletion takes from the media folder from here on waits for the archive.
    const auto held = SwingModel::MediaHolds::shared().hold(
        rootPath / "Media", SwingModel::MediaHolds::Reading::byName);

    // The snapshot is staged on the destination's file system: a library-sized copy must not
    // fill a small temporary folder, and it is as large as the database part of the archive.
    const auto destination = fs::absolute(to).lexically_normal();
    const auto folder = destination.parent_path();
    const auto staging = folder / (".swing-export-" + SwingModel::Uuid::random());
    fs::create_directory(staging);
    detail::RemoveOnExit removeStaging(staging);

    const auto snapshot = staging / "library.sqlite";
    LibrarySnapshot::write(database, snapshot);
    if (rows_ == Rows::importable)
        keepImportableRows(snapshot);
    const auto media = mediaEntries(rootPath);
    const auto manifest = buildManifest(snapshot, media, appVersion, database);

    std::string partialName = ".";
    partialName.append(destination.filename().string());
    partialName.append(".partial-");
    partialName.append(SwingModel::Uuid::random());
    const auto partial = folder / partialName;
    detail::RemoveOnExit removePartial(partial);

    std::int64_t total = fileSize(snapshot);
    for (const auto& e : media)
        total += e.size;
    total = std::max<std::int64_t>(total, 1);
    std::int64_t written = 0;
    auto onPiece = [&](std::int64_t count) {
        written += count;
        if (progress)
            progress(std::min(1.0, static_cast<double>(written) / static_cast<double>(total)));
    };

    ZipWriter writer(partial);
    writer.add(snapshot, "library.sqlite", onPiece);
    writer.addData(readmeText, "README.txt");
    for (const auto& e : media) {
        SwingModel::throwIfCancelled(stop);
        if (writing_)
            writing_(e.name);
        writer.add(e.url, e.name, onPiece);
    }
    writer.addData(manifest.encodedForArchive(), "manifest.json");
    writer.finish();

    // One rename replaces whatever was at the destination, and only now that the archive is
    // whole.
    fs::rename(partial, destination);
    removePartial.dismiss();
    if (progress)
        progress(1.0);
    return manifest;
}

} // namespace LibraryArchive
