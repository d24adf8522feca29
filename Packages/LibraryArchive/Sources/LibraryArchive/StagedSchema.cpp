#include "LibraryArchive/StagedSchema.h"

#include "LibraryArchive/ImportError.h"

#include "Persistence/Connection.h"
#include "Persistence/DatabasePool.h"
#include "Persistence/LibraryDatabase.h"
#include "Persistence/LibraryIdentity.h"
#include "Persistence/LibraryMigrations.h"
#include "Persistence/Migrator.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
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
    // What SQLite reads from the object, line by line: its columns with their declared types,
    // NOT NULL flags, defaults, keys, collations and hidden flags, and its foreign keys (a
    // table), or whether it is unique or partial and its key columns with their order and
    // collations (an index).
    std::vector<std::string> shape;
    std::vector<std::string> statement; // tokens; empty for SQLite's own indexes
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

// The end of the quoted token that starts at `i` (one past its closing quote, or the end of the
// text); a doubled closing quote is part of the token.
std::size_t quotedEnd(std::string_view sql, std::size_t i)
{
    const char close = sql[i] == '[' ? ']' : sql[i];
    std::size_t j = i + 1;
    while (j < sql.size()) {
        if (sql[j] == close) {
            if (close != ']' && j + 1 < sql.size() && sql[j + 1] == close) {
                j += 2;
                continue;
            }
            return j + 1;
        }
        ++j;
    }
    return sql.size();
}

// The statement as tokens that do not depend on its spacing, its comments or the letter case
// of its keywords: whitespace and comments dropped, bare words in lower case, and every quoted
// token (string, identifier) exactly as written, quotes included. Quotes change what SQLite
// reads: `INTEGER "NOT" "NULL"` is a type name of three words, `INTEGER NOT NULL` a type and
// a constraint.
std::vector<std::string> statementTokens(std::string_view sql)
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
        } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const auto end = quotedEnd(sql, i);
            tokens.emplace_back(sql.substr(i, end - i));
            i = end;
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

// The named columns of a row as one line of SQL literals, so that NULL, text and numbers stay
// apart.
std::string quotedLiterals(std::initializer_list<const char*> columns)
{
    std::string out;
    for (const char* column : columns)
        out += std::string(out.empty() ? "" : " || ' ' || ") + "quote(\"" + column + "\")";
    return out;
}

// Every row of a pragma about one object, as lines of `quotedLiterals`.
std::vector<std::string> pragmaLines(Persistence::Connection& c, const std::string& pragma,
                                     const std::string& object,
                                     std::initializer_list<const char*> columns)
{
    std::vector<std::string> lines;
    c.forEachRow("SELECT " + quotedLiterals(columns) + " AS line FROM " + pragma + "(?1)", {object},
                 [&](const Persistence::Row& row) { lines.push_back(row.text("line")); });
    return lines;
}

std::vector<std::string> tableShape(Persistence::Connection& c, const std::string& table)
{
    std::vector<std::string> shape;
    c.forEachRow("SELECT " + quotedLiterals({"type", "ncol", "wr", "strict"}) +
                     " AS line FROM pragma_table_list WHERE schema = 'main' AND name = ?1",
                 {table}, [&](const Persistence::Row& row) {
                     shape.push_back("table " + row.text("line"));
                 });
    c.forEachRow(
        "SELECT name, " +
            quotedLiterals({"cid", "name", "type", "notnull", "dflt_value", "pk", "hidden"}) +
            " AS line FROM pragma_table_xinfo(?1)",
        {table}, [&](const Persistence::Row& row) {
            // The collation and AUTOINCREMENT are not among the pragma's columns.
            const auto column = row.text("name");
            const char* collation = nullptr;
            int autoincrement = 0;
            std::string extra = " ?";
            if (sqlite3_table_column_metadata(c.handle(), "main", table.c_str(), column.c_str(),
                                              nullptr, &collation, nullptr, nullptr,
                                              &autoincrement) == SQLITE_OK)
                extra = std::string(" ") + (collation ? collation : "") + " " +
                        std::to_string(autoincrement);
            shape.push_back("column " + row.text("line") + extra);
        });
    for (auto& line :
         pragmaLines(c, "pragma_foreign_key_list", table,
                     {"id", "seq", "table", "from", "to", "on_update", "on_delete", "match"}))
        shape.push_back("foreign key " + line);
    return shape;
}

std::vector<std::string> indexShape(Persistence::Connection& c, const std::string& index,
                                    const std::string& table)
{
    std::vector<std::string> shape;
    c.forEachRow("SELECT " + quotedLiterals({"unique", "origin", "partial"}) +
                     " AS line FROM pragma_index_list(?1) WHERE name = ?2",
                 {table, index}, [&](const Persistence::Row& row) {
                     shape.push_back("index " + row.text("line"));
                 });
    for (auto& line : pragmaLines(c, "pragma_index_xinfo", index,
                                  {"seqno", "cid", "name", "desc", "coll", "key"}))
        shape.push_back("key " + line);
    return shape;
}

std::vector<SchemaObject> schemaOf(Persistence::Connection& c, bool withShapes)
{
    std::vector<SchemaObject> objects;
    c.forEachRow("SELECT type, name, tbl_name, sql FROM sqlite_schema", {},
                 [&](const Persistence::Row& row) {
                     objects.push_back({row.text("type"),
                                        row.text("name"),
                                        row.text("tbl_name"),
                                        {},
                                        statementTokens(row.optionalText("sql").value_or(""))});
                 });
    if (withShapes)
        for (auto& object : objects) {
            if (object.kind == "table")
                object.shape = tableShape(c, object.name);
            else if (object.kind == "index")
                object.shape = indexShape(c, object.name, object.table);
        }
    return objects;
}

// What the library migrations make of a new database, by lower-case name (SQLite's names are
// not case sensitive), and the version they write into it.
struct Reference {
    std::map<std::string, SchemaObject> objects;
    std::int32_t userVersion = 0;
};

// A new database in memory brought up by the first `count` library migrations; with none, it
// holds the migrator's bookkeeping table alone, or nothing at all (`bookkeeping` false). Made
// once per process and count.
const Reference& referenceAt(std::size_t count, bool bookkeeping)
{
    static const Reference empty;
    if (count == 0 && !bookkeeping)
        return empty;
    static std::mutex mutex;
    static std::map<std::size_t, Reference> made;
    const std::lock_guard lock(mutex);
    auto it = made.find(count);
    if (it != made.end())
        return it->second;
    auto pool = Persistence::DatabasePool::openInMemory();
    const auto migrator = Persistence::LibraryMigrations::migrator();
    if (count == 0)
        Persistence::Migrator().migrate(*pool);
    else
        migrator.migrate(*pool, migrator.registeredIdentifiers().at(count - 1));
    Reference reference;
    pool->read([&](Persistence::Connection& c) {
        for (auto& object : schemaOf(c, true))
            reference.objects.emplace(lowercased(object.name), std::move(object));
        reference.userVersion = c.fetchInt32("PRAGMA user_version").value_or(0);
    });
    return made.emplace(count, std::move(reference)).first->second;
}

// Whether the object is the reference's of its name as written: its kind, its table and its
// statement token by token. Needs nothing of SQLite but the schema's text, so it runs before
// any pragma touches the object (a virtual table's module would run for one).
bool writtenAs(const SchemaObject& object, const SchemaObject& reference)
{
    return reference.kind == object.kind &&
           lowercased(reference.table) == lowercased(object.table) &&
           reference.statement == object.statement;
}

// The staged schema is the reference's, object for object: first as written, then, for objects
// written as ours, as SQLite reads them.
void requireSchema(Persistence::Connection& staged, std::vector<SchemaObject> objects,
                   const Reference& reference)
{
    std::set<std::string> seen;
    for (const auto& object : objects) {
        const auto key = lowercased(object.name);
        auto it = reference.objects.find(key);
        if (it == reference.objects.end() || !seen.insert(key).second ||
            !writtenAs(object, it->second))
            throw ImportError::notOurSchema(object.kind, object.name, false);
    }
    for (const auto& [key, object] : reference.objects)
        if (!seen.count(key))
            throw ImportError::notOurSchema(object.kind, object.name, true);
    for (auto& object : objects) {
        if (object.kind == "table")
            object.shape = tableShape(staged, object.name);
        else if (object.kind == "index")
            object.shape = indexShape(staged, object.name, object.table);
        if (object.shape != reference.objects.at(lowercased(object.name)).shape)
            throw ImportError::notOurSchema(object.kind, object.name, false);
    }
}

// How many migrations the database claims, read from the migrator's bookkeeping table once that
// table is known to be the migrator's own: the first so many registered, each recorded once.
std::size_t claimedMigrations(Persistence::Connection& staged,
                              const std::vector<SchemaObject>& objects)
{
    const auto& bookkeepingReference =
        referenceAt(0, true).objects.at(Persistence::Migrator::bookkeepingTable);
    auto bookkeeping = std::find_if(objects.begin(), objects.end(), [](const SchemaObject& o) {
        return lowercased(o.name) == Persistence::Migrator::bookkeepingTable;
    });
    if (bookkeeping == objects.end())
        return 0;
    if (!writtenAs(*bookkeeping, bookkeepingReference) ||
        tableShape(staged, bookkeeping->name) != bookkeepingReference.shape)
        throw ImportError::notOurSchema(bookkeeping->kind, bookkeeping->name, false);

    const auto registered = Persistence::LibraryMigrations::migrator().registeredIdentifiers();
    std::set<std::string> applied;
    staged.forEachRow(
        "SELECT typeof(identifier) = 'text' AS isText, CAST(identifier AS TEXT) AS identifier "
        "FROM kesa_migrations",
        {}, [&](const Persistence::Row& row) {
            if (row.int64("isText") == 0)
                throw ImportError::migrationFailed("The library database records a schema change "
                                                   "by something other than its name.");
            const auto identifier = row.text("identifier");
            if (std::find(registered.begin(), registered.end(), identifier) == registered.end())
                throw ImportError::migrationFailed(
                    "The library database records a schema change this version does not know: " +
                    identifier);
            applied.insert(identifier);
        });
    // The migrations only ever run in order: a record with a gap is not one they left.
    for (std::size_t i = 0; i < applied.size(); ++i)
        if (!applied.count(registered[i]))
            throw ImportError::migrationFailed(
                "The library database does not record a schema change its later ones build "
                "on: " +
                registered[i]);
    return applied.size();
}

} // namespace

void requireClaimedSchema(Persistence::Connection& staged)
{
    auto objects = schemaOf(staged, false);
    for (const auto& object : objects) {
        if (object.kind != "table" && object.kind != "index")
            throw ImportError::notOurSchema(object.kind, object.name, false);
        // A virtual table is its module's code, which runs as the table is read; one whose
        // module SQLite does not know fails every look at it.
        const auto& tokens = object.statement;
        if (tokens.size() >= 2 && tokens[0] == "create" && tokens[1] == "virtual")
            throw ImportError::notOurSchema("virtual table", object.name, false);
    }

    // The manifest only describes the database; the database itself must not be newer than
    // this program either.
    const auto version = staged.fetchInt32("PRAGMA user_version").value_or(0);
    if (version > Persistence::LibraryIdentity::schemaVersion)
        throw ImportError::migrationFailed(Persistence::LibraryDatabase::TooNewError(
                                               version, Persistence::LibraryIdentity::schemaVersion)
                                               .what());
    const auto count = claimedMigrations(staged, objects);
    const auto bookkeeping = std::any_of(objects.begin(), objects.end(), [](const SchemaObject& o) {
        return lowercased(o.name) == Persistence::Migrator::bookkeepingTable;
    });
    const auto& reference = referenceAt(count, bookkeeping);
    if (version != reference.userVersion)
        throw ImportError::migrationFailed("The library database is marked as version " +
                                           std::to_string(version) +
                                           ", but the schema changes it records make version " +
                                           std::to_string(reference.userVersion) + ".");
    requireSchema(staged, std::move(objects), reference);
}

void requireMigrationsSchema(Persistence::Connection& staged)
{
    requireSchema(
        staged, schemaOf(staged, false),
        referenceAt(Persistence::LibraryMigrations::migrator().registeredIdentifiers().size(),
                    true));
}

} // namespace LibraryArchive::StagedSchema
