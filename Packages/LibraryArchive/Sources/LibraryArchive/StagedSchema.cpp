#include "LibraryArchive/StagedSchema.h"

#include "LibraryArchive/ImportError.h"

#include "Persistence/Connection.h"
#include "Persistence/DatabasePool.h"
#include "Persistence/LibraryMigrations.h"

#include <sqlite3.h>

#include <algorithm>
#include <initializer_list>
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

// The schema of a new database brought up to date by the library migrations, by lower-case
// name (SQLite's names are not case sensitive). Made once per process, in memory.
const std::map<std::string, SchemaObject>& migrationsSchema()
{
    static const std::map<std::string, SchemaObject> schema = [] {
        auto pool = Persistence::DatabasePool::openInMemory();
        Persistence::LibraryMigrations::migrator().migrate(*pool);
        std::map<std::string, SchemaObject> out;
        pool->read([&](Persistence::Connection& c) {
            for (auto& object : schemaOf(c, true))
                out.emplace(lowercased(object.name), std::move(object));
        });
        return out;
    }();
    return schema;
}

} // namespace

void requireNoCode(Persistence::Connection& staged)
{
    for (const auto& object : schemaOf(staged, false)) {
        if (object.kind != "table" && object.kind != "index")
            throw ImportError::notOurSchema(object.kind, object.name, false);
        // A virtual table is its module's code, which runs as the table is read; one whose
        // module SQLite does not know fails every look at it.
        const auto& tokens = object.statement;
        if (tokens.size() >= 2 && tokens[0] == "create" && tokens[1] == "virtual")
            throw ImportError::notOurSchema("virtual table", object.name, false);
    }
}

void requireMigrationsSchema(Persistence::Connection& staged)
{
    const auto& reference = migrationsSchema();
    std::set<std::string> seen;
    for (const auto& object : schemaOf(staged, true)) {
        const auto key = lowercased(object.name);
        auto it = reference.find(key);
        if (it == reference.end() || seen.count(key) || it->second.kind != object.kind ||
            lowercased(it->second.table) != lowercased(object.table) ||
            it->second.shape != object.shape || it->second.statement != object.statement)
            throw ImportError::notOurSchema(object.kind, object.name, false);
        seen.insert(key);
    }
    for (const auto& [key, object] : reference)
        if (!seen.count(key))
            throw ImportError::notOurSchema(object.kind, object.name, true);
}

} // namespace LibraryArchive::StagedSchema
