#include "LibraryArchive/StagedSchema.h"

#include "LibraryArchive/ImportError.h"

#include "Persistence/Connection.h"
#include "Persistence/DatabasePool.h"
#include "Persistence/LibraryMigrations.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace LibraryArchive::StagedSchema {

namespace {

struct SchemaObject {
    std::string kind; // "table", "index", "trigger" or "view"
    std::string name; // as stored
    std::string table;
    std::vector<std::string> statement; // canonical tokens; empty for SQLite's own indexes
};

std::string lowercased(std::string_view text)
{
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isWordByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c >= 0x80;
}

// The statement as tokens that do not depend on how it was spelled or on how SQLite kept it
// (it keeps the text as written and splices added columns into it): whitespace and comments
// dropped, words and identifiers in lower case without their quotes, string literals as
// written, every other character a token of its own.
std::vector<std::string> canonicalTokens(std::string_view sql)
{
    std::vector<std::string> tokens;
    const std::size_t n = sql.size();
    std::size_t i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(sql[i]);
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            const auto end = sql.find('\n', i);
            i = end == std::string_view::npos ? n : end + 1;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const auto end = sql.find("*/", i + 2);
            i = end == std::string_view::npos ? n : end + 2;
        } else if (c == '\'') {
            std::size_t j = i + 1;
            while (j < n && !(sql[j] == '\'' && !(j + 1 < n && sql[j + 1] == '\'')))
                j += sql[j] == '\'' ? 2 : 1;
            const auto end = std::min(j + 1, n);
            tokens.emplace_back(sql.substr(i, end - i));
            i = end;
        } else if (c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : static_cast<char>(c);
            std::string name;
            std::size_t j = i + 1;
            for (; j < n; ++j) {
                if (sql[j] == close) {
                    if (close != ']' && j + 1 < n && sql[j + 1] == close) {
                        name.push_back(close);
                        ++j;
                        continue;
                    }
                    break;
                }
                name.push_back(sql[j]);
            }
            tokens.push_back(lowercased(name));
            i = std::min(j + 1, n);
        } else if (isWordByte(c)) {
            std::size_t j = i;
            while (j < n && isWordByte(static_cast<unsigned char>(sql[j])))
                ++j;
            tokens.push_back(lowercased(sql.substr(i, j - i)));
            i = j;
        } else {
            tokens.emplace_back(1, static_cast<char>(c));
            ++i;
        }
    }
    return tokens;
}

std::vector<SchemaObject> schemaOf(Persistence::Connection& c)
{
    std::vector<SchemaObject> objects;
    c.forEachRow("SELECT type, name, tbl_name, sql FROM sqlite_master", {},
                 [&](const Persistence::Row& row) {
                     objects.push_back({row.text("type"), row.text("name"), row.text("tbl_name"),
                                        canonicalTokens(row.optionalText("sql").value_or(""))});
                 });
    return objects;
}

// The schema of a new database brought up to date by the library migrations, by lower-case
// name (SQLite's names are not case sensitive). Made once per process, in memory.
const std::map<std::string, SchemaObject>& migrationsSchema()
{
    static const std::map<std::string, SchemaObject> schema = [] {
        auto pool = Persistence::DatabasePool::openInMemory();
        Persistence::LibraryMigrations::migrator().migrate(*pool);
        std::map<std::string, SchemaObject> out;
        pool->read([&](Persistence::Connection& c) {
            for (auto& object : schemaOf(c))
                out.emplace(lowercased(object.name), std::move(object));
        });
        return out;
    }();
    return schema;
}

} // namespace

void requireNoCode(Persistence::Connection& staged)
{
    for (const auto& object : schemaOf(staged))
        if (object.kind != "table" && object.kind != "index")
            throw ImportError::notOurSchema(object.kind, object.name, false);
}

void requireMigrationsSchema(Persistence::Connection& staged)
{
    const auto& reference = migrationsSchema();
    std::set<std::string> seen;
    for (const auto& object : schemaOf(staged)) {
        const auto key = lowercased(object.name);
        auto it = reference.find(key);
        if (it == reference.end() || seen.count(key) || it->second.kind != object.kind ||
            lowercased(it->second.table) != lowercased(object.table) ||
            it->second.statement != object.statement)
            throw ImportError::notOurSchema(object.kind, object.name, false);
        seen.insert(key);
    }
    for (const auto& [key, object] : reference)
        if (!seen.count(key))
            throw ImportError::notOurSchema(object.kind, object.name, true);
}

} // namespace LibraryArchive::StagedSchema
