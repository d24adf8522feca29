#pragma once

#include "Persistence/DatabaseValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace Persistence {

class Statement;

/// The current row of a stepped statement, read by column name. Valid until the statement
/// steps again. Reading a column that the statement does not have, or a NULL where a value is
/// required, throws `DatabaseError`; a row can never be read half-way into wrong values.
class Row {
public:
    explicit Row(const Statement& statement) : statement_(&statement) {}

    bool isNull(std::string_view column) const;
    std::string text(std::string_view column) const;
    std::optional<std::string> optionalText(std::string_view column) const;
    std::int64_t int64(std::string_view column) const;
    std::optional<std::int64_t> optionalInt64(std::string_view column) const;
    double real(std::string_view column) const;
    bool boolean(std::string_view column) const;
    std::optional<bool> optionalBoolean(std::string_view column) const;

    /// Index of a named column; throws when the statement has no such column.
    int index(std::string_view column) const;

private:
    const Statement* statement_;
};

/// A prepared statement with positional arguments. Owns its sqlite3_stmt.
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;

    /// Resets the statement and binds the arguments to `?1`, `?2`, … in order. The number of
    /// arguments must equal the number of parameters.
    void bind(const StatementArguments& arguments);

    /// Steps once: true when a row is available (read it with `row()`), false when done.
    bool step();

    /// Steps to the end, ignoring rows.
    void run();

    /// Ends the current run so the statement holds no read lock; bindings stay.
    void reset();

    Row row() const { return Row(*this); }

    int columnCount() const;
    std::string columnName(int index) const;
    int columnIndex(std::string_view name) const; // -1 when absent
    bool columnIsNull(int index) const;
    std::int64_t columnInt64(int index) const;
    double columnDouble(int index) const;
    std::string columnText(int index) const;

    const std::string& sql() const { return sql_; }
    sqlite3_stmt* handle() const { return stmt_; }

private:
    [[noreturn]] void fail(int code) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    std::string sql_;
    std::vector<std::string> columnNames_;
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const
        {
            return std::hash<std::string_view>()(name);
        }
    };
    // Built once per prepared statement: rows are read by name many thousands of times.
    std::unordered_map<std::string, int, NameHash, std::equal_to<>> columnIndexes_;
};

} // namespace Persistence
