#include "Persistence/IdentifierMending.h"

#include "SwingModel/ShaftPlacementRecord.h"
#include "SwingModel/Uuid.h"

#include <optional>

namespace Persistence::IdentifierMending {

namespace {

const char* const synced[] = {"session", "swing", "marker", "shaft_placement"};

// The texts of one column that are not in upper case: the only ones that may need mending.
std::vector<std::string> notUpperCase(Connection& c, const std::string& table,
                                      const std::string& column)
{
    std::vector<std::string> found;
    c.forEachRow("SELECT DISTINCT \"" + column + "\" AS value FROM \"" + table + "\" WHERE \"" +
                     column + "\" <> upper(\"" + column + "\") AND typeof(\"" + column +
                     "\") = 'text'",
                 {}, [&](const Row& row) { found.push_back(row.text("value")); });
    return found;
}

bool holds(Connection& c, const std::string& table, const std::string& id)
{
    return c.fetchInt64("SELECT 1 FROM \"" + table + "\" WHERE id = ?", {id}).has_value();
}

// The identifiers of `table` that can take their upper-case form, as (old, new).
std::vector<std::pair<std::string, std::string>> mendable(Connection& c, const std::string& table)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& id : notUpperCase(c, table, "id"))
        if (auto upper = upperCaseUuid(id); upper && !holds(c, table, *upper))
            pairs.emplace_back(id, *upper);
    return pairs;
}

// A media path of the swing, moved into the folder of its new identifier.
std::optional<std::string> movedPath(const std::optional<std::string>& path,
                                     const std::string& from, const std::string& to)
{
    const std::string folder = "Media/" + from + "/";
    if (!path || !path->starts_with(folder))
        return path;
    return "Media/" + to + "/" + path->substr(folder.size());
}

void mendSwing(Connection& c, const std::string& from, const std::string& to)
{
    std::optional<std::string> proxy;
    std::optional<std::string> filmstrip;
    c.forEachRow("SELECT proxy_path, filmstrip_path FROM swing WHERE id = ?", {from},
                 [&](const Row& row) {
                     proxy = row.optionalText("proxy_path");
                     filmstrip = row.optionalText("filmstrip_path");
                 });
    c.execute("UPDATE swing SET id = ?, proxy_path = ?, filmstrip_path = ? WHERE id = ?",
              {to, movedPath(proxy, from, to), movedPath(filmstrip, from, to), from});
    c.execute("UPDATE marker SET swing_id = ? WHERE swing_id = ?", {to, from});
    c.execute("UPDATE pose_track SET swing_id = ? WHERE swing_id = ?", {to, from});
    // A shaft placement is its swing's identity on its frame.
    std::vector<std::pair<std::string, std::int64_t>> placements;
    c.forEachRow(
        "SELECT id, frame FROM shaft_placement WHERE swing_id = ?", {from},
        [&](const Row& row) { placements.emplace_back(row.text("id"), row.int64("frame")); });
    for (const auto& [id, frame] : placements) {
        auto identity = SwingModel::ShaftPlacementRecord::identity(to, frame);
        if (id != SwingModel::ShaftPlacementRecord::identity(from, frame) ||
            holds(c, "shaft_placement", identity))
            identity = id;
        c.execute("UPDATE shaft_placement SET id = ?, swing_id = ? WHERE id = ?",
                  {identity, to, id});
    }
}

bool anythingToMend(Connection& c)
{
    for (const char* table : synced) {
        if (!c.tableExists(table))
            return false;
        if (!notUpperCase(c, table, "revision_device").empty())
            return true;
        if (table != std::string("shaft_placement") && !notUpperCase(c, table, "id").empty())
            return true;
    }
    const auto device = c.fetchText("SELECT value FROM library_metadata WHERE key = 'device_id'");
    return device && upperCaseUuid(*device);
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

std::vector<std::pair<std::string, std::string>> mend(const LibraryDatabase& database)
{
    if (!database.writer().read([](Connection& c) { return anythingToMend(c); }))
        return {};
    return database.writer().write([](Connection& c) {
        // A parent's identifier and its children's references change together; the keys are
        // checked when the write commits.
        c.execute("PRAGMA defer_foreign_keys = ON");
        if (auto device = c.fetchText("SELECT value FROM library_metadata WHERE key = 'device_id'"))
            if (auto upper = upperCaseUuid(*device))
                c.execute("UPDATE library_metadata SET value = ? WHERE key = 'device_id'",
                          {*upper});
        for (const char* table : synced)
            for (const auto& device : notUpperCase(c, table, "revision_device"))
                if (auto upper = upperCaseUuid(device))
                    c.execute(std::string("UPDATE \"") + table +
                                  "\" SET revision_device = ? WHERE revision_device = ?",
                              {*upper, device});
        for (const auto& [from, to] : mendable(c, "session")) {
            c.execute("UPDATE session SET id = ? WHERE id = ?", {to, from});
            c.execute("UPDATE swing SET session_id = ? WHERE session_id = ?", {to, from});
        }
        const auto swings = mendable(c, "swing");
        for (const auto& [from, to] : swings)
            mendSwing(c, from, to);
        for (const auto& [from, to] : mendable(c, "marker"))
            c.execute("UPDATE marker SET id = ? WHERE id = ?", {to, from});
        return swings;
    });
}

} // namespace Persistence::IdentifierMending
