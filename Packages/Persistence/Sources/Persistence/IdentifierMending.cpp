#include "Persistence/IdentifierMending.h"

#include "Persistence/LibraryTables.h"
#include "SwingModel/MediaRemoval.h"
#include "SwingModel/ShaftPlacementRecord.h"
#include "SwingModel/Uuid.h"

#include <optional>
#include <system_error>
#include <tuple>

namespace Persistence::IdentifierMending {

namespace fs = std::filesystem;
using SwingModel::MediaRemoval::Kind;
using SwingModel::MediaRemoval::kindAt;

namespace {

using LibraryTables::quoted;
// The texts of one column that are not in upper case: the only ones that may need mending.
std::vector<std::string> notUpperCase(Connection& c, std::string_view table,
                                      std::string_view column)
{
    const auto name = quoted(column);
    std::vector<std::string> found;
    c.forEachRow("SELECT DISTINCT " + name + " AS value FROM " + quoted(table) + " WHERE " + name +
                     " <> upper(" + name + ") AND typeof(" + name + ") = 'text'",
                 {}, [&](const Row& row) { found.push_back(row.text("value")); });
    return found;
}

bool holds(Connection& c, std::string_view table, const std::string& id)
{
    return c.fetchInt64("SELECT 1 FROM " + quoted(table) + " WHERE id = ?", {id}).has_value();
}

// The identifiers of `table` that can take their upper-case form, as (old, new).
std::vector<std::pair<std::string, std::string>> mendable(Connection& c, std::string_view table)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& id : notUpperCase(c, table, "id"))
        if (auto upper = upperCaseUuid(id); upper && !holds(c, table, *upper))
            pairs.emplace_back(id, *upper);
    return pairs;
}

// A GLOB pattern of a UUID's text, its digits in `digits` ("0-9A-F").
std::string uuidPattern(const std::string& digits)
{
    const std::string digit = "[" + digits + "]";
    std::string pattern;
    for (const int group : {8, 4, 4, 4, 12}) {
        if (!pattern.empty())
            pattern += '-';
        for (int i = 0; i < group; ++i)
            pattern += digit;
    }
    return pattern;
}

// The rows of `table` whose identifiers are no UUID in any case, by their row numbers: two rows
// may share such an identifier, and each is given its own.
std::string withoutUuid(std::string_view table)
{
    return "SELECT rowid AS row FROM " + quoted(table) +
           " WHERE typeof(id) <> 'text' OR id NOT GLOB '" + uuidPattern("0-9A-Fa-f") + "'";
}

// The shaft placements of a swing with an identifier whose identifier is not their swing's
// identity on their frame, where no other row holds that identity.
const std::string strayPlacements =
    "SELECT rowid AS row, swing_id, frame FROM shaft_placement AS placement WHERE "
    "typeof(frame) = 'integer' AND swing_id GLOB '" +
    uuidPattern("0-9A-F") +
    "' AND id IS NOT swing_id || ':shaft:' || frame AND NOT EXISTS (SELECT 1 FROM "
    "shaft_placement WHERE id = placement.swing_id || ':shaft:' || placement.frame)";

// A row nothing refers to (a marker, a pose track) is the same row under any identifier: one
// that is no UUID takes a new one. A shaft placement takes its swing's identity on its frame.
void mendLeafIdentifiers(Connection& c)
{
    for (const auto& table : LibraryTables::all) {
        if (!table.ownIdentifier || LibraryTables::ownsRows(table.name))
            continue;
        std::vector<std::int64_t> rows;
        c.forEachRow(withoutUuid(table.name), {},
                     [&](const Row& row) { rows.push_back(row.int64("row")); });
        for (const auto row : rows)
            c.execute("UPDATE " + quoted(table.name) + " SET id = ? WHERE rowid = ?",
                      {SwingModel::Uuid::random(), row});
    }
    std::vector<std::tuple<std::int64_t, std::string, std::int64_t>> placements;
    c.forEachRow(strayPlacements, {}, [&](const Row& row) {
        placements.emplace_back(row.int64("row"), row.text("swing_id"), row.int64("frame"));
    });
    for (const auto& [row, swing, frame] : placements) {
        const auto identity = SwingModel::ShaftPlacementRecord::identity(swing, frame);
        // Two strays of one frame: the first takes the identity, the other stays as it is.
        if (!holds(c, "shaft_placement", identity))
            c.execute("UPDATE shaft_placement SET id = ? WHERE rowid = ?", {identity, row});
    }
}

// Every row that belongs to the row `from` of `table` made to belong to `to`.
void mendReferences(Connection& c, std::string_view table, const std::string& from,
                    const std::string& to)
{
    for (const auto& child : LibraryTables::all)
        if (child.parentTable == table)
            c.execute("UPDATE " + quoted(child.name) + " SET " + quoted(child.parentColumn) +
                          " = ? WHERE " + quoted(child.parentColumn) + " = ?",
                      {to, from});
}

std::string folderPrefix(const std::string& swing)
{
    return "Media/" + swing + "/";
}

// A media path of the swing, moved into the folder of its new identifier.
std::optional<std::string> movedPath(const std::optional<std::string>& path,
                                     const std::string& from, const std::string& to)
{
    const std::string folder = folderPrefix(from);
    if (!path || !path->starts_with(folder))
        return path;
    return folderPrefix(to) + path->substr(folder.size());
}

bool occupied(const fs::path& path)
{
    return kindAt(path) != Kind::none;
}

// Whether the swing's media can go from the folder of `from` into the folder of `to` without
// meeting a file of the same name there: its folder's files and the files its paths name, which
// may not have arrived yet. Anything unclear keeps the swing as it is.
bool folderTakes(const fs::path& media, const std::string& from, const std::string& to,
                 const std::vector<std::optional<std::string>>& paths)
{
    const auto target = media / to;
    const Kind there = kindAt(target);
    if (there == Kind::none)
        return true;
    if (there != Kind::folder)
        return false;
    // A folder that is a link (media moved to another disk) moves only as the link itself:
    // its files are never taken out of the folder it leads to.
    const Kind source = kindAt(media / from);
    if (source == Kind::link)
        return false;
    std::vector<std::string> names;
    for (const auto& path : paths)
        if (path && path->starts_with(folderPrefix(from)))
            names.push_back(path->substr(folderPrefix(from).size()));
    if (source == Kind::folder) {
        std::error_code error;
        fs::directory_iterator it(media / from, error);
        for (; !error && it != fs::directory_iterator(); it.increment(error))
            names.push_back(it->path().filename().string());
        if (error)
            return false;
    }
    for (const auto& name : names)
        if (occupied(target / name))
            return false;
    return true;
}

// Gives the swing its new identifier, when its media can follow it.
bool mendSwing(Connection& c, const fs::path& media, const std::string& from, const std::string& to)
{
    std::optional<std::string> proxy;
    std::optional<std::string> filmstrip;
    c.forEachRow("SELECT proxy_path, filmstrip_path FROM swing WHERE id = ?", {from},
                 [&](const Row& row) {
                     proxy = row.optionalText("proxy_path");
                     filmstrip = row.optionalText("filmstrip_path");
                 });
    if (!folderTakes(media, from, to, {proxy, filmstrip}))
        return false;
    // A shaft placement is its swing's identity on its frame.
    std::vector<std::pair<std::string, std::int64_t>> placements;
    c.forEachRow(
        "SELECT id, frame FROM shaft_placement WHERE swing_id = ?", {from},
        [&](const Row& row) { placements.emplace_back(row.text("id"), row.int64("frame")); });
    c.execute("UPDATE swing SET id = ?, proxy_path = ?, filmstrip_path = ? WHERE id = ?",
              {to, movedPath(proxy, from, to), movedPath(filmstrip, from, to), from});
    mendReferences(c, "swing", from, to);
    for (const auto& [id, frame] : placements) {
        const auto identity = SwingModel::ShaftPlacementRecord::identity(to, frame);
        if (id == SwingModel::ShaftPlacementRecord::identity(from, frame) &&
            !holds(c, "shaft_placement", identity))
            c.execute("UPDATE shaft_placement SET id = ? WHERE id = ?", {identity, id});
    }
    return true;
}

bool anythingToMend(Connection& c)
{
    for (const auto& table : LibraryTables::all) {
        if (!c.tableExists(table.name))
            return false;
        if (table.revised && !notUpperCase(c, table.name, "revision_device").empty())
            return true;
        if (table.ownIdentifier && !notUpperCase(c, table.name, "id").empty())
            return true;
    }
    for (const auto& table : LibraryTables::all)
        if (table.ownIdentifier && !LibraryTables::ownsRows(table.name) &&
            c.fetchInt64(withoutUuid(table.name) + " LIMIT 1"))
            return true;
    if (c.fetchInt64(strayPlacements + " LIMIT 1"))
        return true;
    const auto device = c.fetchText("SELECT value FROM library_metadata WHERE key = 'device_id'");
    return device && !SwingModel::Uuid::isUpperCaseText(*device);
}

// Whether the swing `to` is mended from `from`: it has the new identifier, and none the old.
bool mendedFrom(const LibraryDatabase& database, const std::string& from, const std::string& to)
{
    return database.writer().read([&](Connection& c) {
        return c.fetchInt64("SELECT NOT EXISTS (SELECT 1 FROM swing WHERE id = ?) AND "
                            "EXISTS (SELECT 1 FROM swing WHERE id = ?)",
                            {from, to}) == 1;
    });
}

// Moves the files of `from` into `to`, each whose name is free there, then removes `from` when
// it is empty. Each step is one rename, so a kill leaves every file in one of the two folders.
void mergeFolder(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(from, error), end; !error && it != end; it.increment(error))
        files.push_back(it->path());
    for (const auto& file : files)
        if (!occupied(to / file.filename()))
            fs::rename(file, to / file.filename(), error);
    fs::remove(from, error);
}

} // namespace

std::optional<std::string> upperCaseUuid(const std::string& identifier)
{
    std::string upper = identifier;
    for (char& ch : upper)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    if (upper == identifier || !SwingModel::Uuid::isUpperCaseText(upper))
        return std::nullopt;
    return upper;
}

Mended mend(const LibraryDatabase& database, const fs::path& media)
{
    if (!database.writer().read([](Connection& c) { return anythingToMend(c); }))
        return {};
    return database.writer().write([&](Connection& c) {
        Mended mended;
        // A parent's identifier and its children's references change together; the keys are
        // checked when the write commits.
        c.execute("PRAGMA defer_foreign_keys = ON");
        if (auto device = c.fetchText("SELECT value FROM library_metadata WHERE key = 'device_id'"))
            if (!SwingModel::Uuid::isUpperCaseText(*device)) {
                // A device identifier that is no UUID at all is this library's alone: it takes a
                // new one, and the revisions it stamped go with it.
                const auto upper = upperCaseUuid(*device);
                const auto mendedDevice = upper ? *upper : SwingModel::Uuid::random();
                c.execute("UPDATE library_metadata SET value = ? WHERE key = 'device_id'",
                          {mendedDevice});
                if (!upper)
                    for (const auto& table : LibraryTables::all)
                        if (table.revised)
                            c.execute("UPDATE " + quoted(table.name) +
                                          " SET revision_device = ? WHERE revision_device = ?",
                                      {mendedDevice, *device});
            }
        for (const auto& table : LibraryTables::all)
            if (table.revised)
                for (const auto& device : notUpperCase(c, table.name, "revision_device"))
                    if (auto upper = upperCaseUuid(device))
                        c.execute("UPDATE " + quoted(table.name) +
                                      " SET revision_device = ? WHERE revision_device = ?",
                                  {*upper, device});
        for (const auto& table : LibraryTables::all) {
            if (!table.ownIdentifier)
                continue;
            for (const auto& [from, to] : mendable(c, table.name)) {
                if (table.name == LibraryTables::Of<SwingModel::SwingRecord>::table.name) {
                    if (mendSwing(c, media, from, to))
                        mended.swings.emplace_back(from, to);
                    else
                        mended.keptForTheirFiles.push_back(from);
                    continue;
                }
                c.execute("UPDATE " + quoted(table.name) + " SET id = ? WHERE id = ?", {to, from});
                mendReferences(c, table.name, from, to);
            }
        }
        mendLeafIdentifiers(c);
        return mended;
    });
}

void mendMediaFolders(const fs::path& media, const LibraryDatabase& database)
{
    std::vector<std::pair<std::string, std::string>> folders;
    std::error_code error;
    for (fs::directory_iterator it(media, error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        const Kind kind = kindAt(it->path());
        if (auto upper = upperCaseUuid(name); upper && (kind == Kind::folder || kind == Kind::link))
            folders.emplace_back(name, *upper);
    }
    for (const auto& [from, to] : folders) {
        if (!mendedFrom(database, from, to))
            continue;
        // A link is renamed, never followed: where it leads (another disk, mounted or not)
        // stays as it is, and the swing's movie is reached through it under its new name.
        const Kind there = kindAt(media / to);
        if (there == Kind::none)
            fs::rename(media / from, media / to, error);
        else if (there == Kind::folder && kindAt(media / from) == Kind::folder)
            mergeFolder(media / from, media / to);
    }
}

} // namespace Persistence::IdentifierMending
