/*
 * Prepares, binds and steps SQLite statements and reads their rows, turning SQLite failures into
 * `DatabaseError` with the SQL text attached. A statement is prepared once, then for each run
 * `bind` rewinds it and fills its parameters, and `step` moves from row to row. `Row` holds only a
 * pointer to the statement: it looks a name up in the index built at preparation, checks the
 * stored type, then reads through the statement's column calls. Those column calls make no such
 * check themselves, so strict reading depends on going through `Row`.
 */
#include "Persistence/Statement.h"

#include "Persistence/DatabaseError.h"

#include <sqlite3.h>

#include <utility>

namespace Persistence {

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db), sql_(sql)
{
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, &tail);
    if (rc != SQLITE_OK) {
        std::string message = sqlite3_errmsg(db);
        // A constructor that throws never reaches the destructor, so the handle is released here;
        // finalizing null does nothing.
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw DatabaseError(sqlite3_extended_errcode(db), message, sql_);
    }
    // SQLite reports success with no statement for text that holds only blanks or comments;
    // refusing it here keeps every constructed statement steppable.
    if (!stmt_)
        throw DatabaseError(SQLITE_MISUSE, "empty statement", sql_);
    int count = sqlite3_column_count(stmt_);
    columnNames_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        columnNames_.emplace_back(sqlite3_column_name(stmt_, i));
        // The first of two equal names wins, as a reader by name would expect.
        columnIndexes_.emplace(columnNames_.back(), i);
    }
}

Statement::~Statement()
{
    sqlite3_finalize(stmt_);
}

// The source is left with a null handle, so its destructor finalizes nothing. The connection is
// only borrowed and its pointer is copied.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), sql_(std::move(other.sql_)),
      columnNames_(std::move(other.columnNames_)), columnIndexes_(std::move(other.columnIndexes_))
{
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    // Without this test, moving a statement onto itself would finalize the very handle it goes on
    // using.
    if (this != &other) {
        sqlite3_finalize(stmt_);
        db_ = other.db_;
        stmt_ = std::exchange(other.stmt_, nullptr);
        sql_ = std::move(other.sql_);
        columnNames_ = std::move(other.columnNames_);
        columnIndexes_ = std::move(other.columnIndexes_);
    }
    return *this;
}

// Code, message and system error come from the connection, which holds them only for its latest
// call, so this must run straight after the call that failed.
void Statement::fail(int) const
{
    throw DatabaseError(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_), sql_,
                        sqlite3_system_errno(db_));
}

void Statement::bind(const StatementArguments& arguments)
{
    // SQLite refuses to bind to a statement that is in the middle of a run, so the reset comes
    // first. A reset alone keeps the old values, hence the separate clearing.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    int expected = sqlite3_bind_parameter_count(stmt_);
    // "a = ? AND b = ?" expects 2, so a list of 3 throws before anything is bound. The former run
    // and its bindings are gone by then.
    if (expected != static_cast<int>(arguments.size()))
        throw DatabaseError(SQLITE_RANGE,
                            "wrong number of statement arguments: expected " +
                                std::to_string(expected) + ", got " +
                                std::to_string(arguments.size()),
                            sql_);
    // SQLite numbers parameters from 1, the list from 0: `arguments[0]` goes to `?1`.
    for (int i = 0; i < expected; ++i) {
        const auto& storage = arguments[static_cast<std::size_t>(i)].storage();
        int rc = SQLITE_OK;
        if (std::holds_alternative<std::monostate>(storage))
            rc = sqlite3_bind_null(stmt_, i + 1);
        else if (auto v = std::get_if<std::int64_t>(&storage))
            rc = sqlite3_bind_int64(stmt_, i + 1, *v);
        else if (auto d = std::get_if<double>(&storage))
            rc = sqlite3_bind_double(stmt_, i + 1, *d);
        else {
            const auto& s = std::get<std::string>(storage);
            // SQLITE_TRANSIENT makes SQLite take its own copy, so the arguments may be destroyed
            // before the statement is stepped. The length is passed in bytes, so a text with a
            // zero byte inside is bound whole.
            rc = sqlite3_bind_text64(stmt_, i + 1, s.data(), s.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
        }
        if (rc != SQLITE_OK)
            fail(rc);
    }
}

bool Statement::step()
{
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The error is copied before the reset, as further calls on the connection may replace it. The
    // reset ends the failed run, so the statement can be bound and run again.
    std::string message = sqlite3_errmsg(db_);
    int code = sqlite3_extended_errcode(db_);
    int systemError = sqlite3_system_errno(db_);
    sqlite3_reset(stmt_);
    throw DatabaseError(code, message, sql_, systemError);
}

void Statement::reset()
{
    sqlite3_reset(stmt_);
}

// Goes on from wherever the statement stands, without binding or rewinding; a failure leaves as
// the exception thrown by `step`.
void Statement::run()
{
    while (step()) {
    }
}

int Statement::columnCount() const
{
    return static_cast<int>(columnNames_.size());
}

// An index out of range throws `std::out_of_range`, not `DatabaseError`.
std::string Statement::columnName(int index) const
{
    return columnNames_.at(static_cast<std::size_t>(index));
}

int Statement::columnIndex(std::string_view name) const
{
    auto it = columnIndexes_.find(name);
    return it == columnIndexes_.end() ? -1 : it->second;
}

bool Statement::columnIsNull(int index) const
{
    return sqlite3_column_type(stmt_, index) == SQLITE_NULL;
}

std::int64_t Statement::columnInt64(int index) const
{
    return sqlite3_column_int64(stmt_, index);
}

double Statement::columnDouble(int index) const
{
    return sqlite3_column_double(stmt_, index);
}

std::string Statement::columnText(int index) const
{
    // The text is asked for before its size, because the first call may convert the value and the
    // size must be that of the converted form. NULL comes back as an empty string here;
    // `Row::text` and `Row::optionalText` tell the two apart beforehand.
    const auto* text = sqlite3_column_text(stmt_, index);
    int size = sqlite3_column_bytes(stmt_, index);
    if (!text)
        return {};
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

// ---- Row ----------------------------------------------------------------------------------

int Row::index(std::string_view column) const
{
    int i = statement_->columnIndex(column);
    if (i < 0)
        throw DatabaseError(SQLITE_ERROR, "no such column in the row: " + std::string(column),
                            statement_->sql());
    return i;
}

namespace {
[[noreturn]] void nullColumn(const Statement& s, std::string_view column)
{
    throw DatabaseError(SQLITE_MISMATCH, "column " + std::string(column) + " is NULL", s.sql());
}

// Judges the value in the current row, not the declared column type, since SQLite can store
// different kinds in one column. It must run before the value is read: a converting read leaves
// the reported type undefined. A blob is neither numeric nor text and is refused both ways.
int requireType(const Statement& s, int i, std::string_view column, bool numeric)
{
    int type = sqlite3_column_type(s.handle(), i);
    if (type == SQLITE_NULL)
        nullColumn(s, column);
    bool ok = numeric ? (type == SQLITE_INTEGER || type == SQLITE_FLOAT) : (type == SQLITE_TEXT);
    if (!ok)
        throw DatabaseError(SQLITE_MISMATCH,
                            "column " + std::string(column) + " holds a value of the wrong kind",
                            s.sql());
    return type;
}
} // namespace

bool Row::isNull(std::string_view column) const
{
    return statement_->columnIsNull(index(column));
}

std::string Row::text(std::string_view column) const
{
    int i = index(column);
    requireType(*statement_, i, column, false);
    return statement_->columnText(i);
}

std::optional<std::string> Row::optionalText(std::string_view column) const
{
    int i = index(column);
    if (statement_->columnIsNull(i))
        return std::nullopt;
    requireType(*statement_, i, column, false);
    return statement_->columnText(i);
}

std::int64_t Row::int64(std::string_view column) const
{
    int i = index(column);
    // SQLite would cut a real down without a word, 2.5 to 2, so any real is refused, even 3.0.
    if (requireType(*statement_, i, column, true) == SQLITE_FLOAT)
        throw DatabaseError(SQLITE_MISMATCH, "column " + std::string(column) + " is not an integer",
                            statement_->sql());
    return statement_->columnInt64(i);
}

std::optional<std::int64_t> Row::optionalInt64(std::string_view column) const
{
    if (statement_->columnIsNull(index(column)))
        return std::nullopt;
    return int64(column);
}

double Row::real(std::string_view column) const
{
    int i = index(column);
    // Integers are accepted too: a stored 3 reads as 3.0.
    requireType(*statement_, i, column, true);
    return statement_->columnDouble(i);
}

bool Row::boolean(std::string_view column) const
{
    // Any integer but 0 is true, so 2 is true as well; NULL, text and reals throw in `int64`.
    return int64(column) != 0;
}

std::optional<bool> Row::optionalBoolean(std::string_view column) const
{
    if (statement_->columnIsNull(index(column)))
        return std::nullopt;
    return boolean(column);
}

} // namespace Persistence
