#include "LibraryArchive/StoredSize.h"

#include "Persistence/Connection.h"
#include "Persistence/DatabaseError.h"

#include <sqlite3.h>

#include <utility>
#include <vector>

namespace LibraryArchive::StoredSize {

namespace {

std::string quotedName(const std::string& name)
{
    std::string quoted = "\"";
    for (char ch : name)
        quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return quoted + "\"";
}

// The length of one column's values, row by row, through one blob handle moved from row to
// row: opening the handle, or moving it, parses the row's header and reads none of its value.
class ColumnLengths {
public:
    ColumnLengths(sqlite3* db, const std::string& table, std::string column)
        : db_(db), table_(table), column_(std::move(column))
    {
    }
    ~ColumnLengths()
    {
        if (blob_)
            sqlite3_blob_close(blob_);
    }
    ColumnLengths(const ColumnLengths&) = delete;
    ColumnLengths& operator=(const ColumnLengths&) = delete;
    ColumnLengths(ColumnLengths&& other) noexcept
        : db_(other.db_), table_(other.table_), column_(std::move(other.column_)),
          blob_(std::exchange(other.blob_, nullptr))
    {
    }
    ColumnLengths& operator=(ColumnLengths&&) = delete;

    const std::string& column() const { return column_; }

    /// The bytes of the text or blob stored in row `rowid`.
    std::uint64_t at(std::int64_t rowid)
    {
        const int rc = blob_ ? sqlite3_blob_reopen(blob_, rowid)
                             : sqlite3_blob_open(db_, "main", table_.c_str(), column_.c_str(),
                                                 rowid, 0, &blob_);
        if (rc != SQLITE_OK) {
            Persistence::DatabaseError error(rc, sqlite3_errmsg(db_),
                                             "length of " + table_ + "." + column_);
            // A handle that failed to move is spent; the next row opens one afresh.
            if (blob_)
                sqlite3_blob_close(blob_);
            blob_ = nullptr;
            throw error;
        }
        return static_cast<std::uint64_t>(sqlite3_blob_bytes(blob_));
    }

private:
    sqlite3* db_;
    const std::string& table_;
    std::string column_;
    sqlite3_blob* blob_ = nullptr;
};

// A UTF-16 text of n bytes is at least n / 2 bytes as UTF-8, one byte for each of its two-byte
// units.
std::uint64_t storedBytesPerCountedByte(Persistence::Connection& c)
{
    return c.fetchText("PRAGMA encoding") == "UTF-8" ? 1 : 2;
}

} // namespace

std::optional<LargeRow> firstRowLargerThan(Persistence::Connection& c, const std::string& table,
                                           std::uint64_t limit)
{
    std::vector<ColumnLengths> columns;
    c.forEachRow("SELECT name FROM pragma_table_info(?)", {table},
                 [&](const Persistence::Row& row) {
                     columns.emplace_back(c.handle(), table, row.text("name"));
                 });
    const auto bytesPerCountedByte = storedBytesPerCountedByte(c);

    // typeof() is answered from the row's header alone: no value is read to walk the rows.
    std::string sql = "SELECT rowid";
    for (const auto& column : columns)
        sql += ", typeof(" + quotedName(column.column()) + ")";
    sql += " FROM " + quotedName(table) + " ORDER BY rowid";
    auto statement = c.prepare(sql);
    while (statement.step()) {
        const auto rowid = statement.columnInt64(0);
        std::uint64_t total = 0;
        std::uint64_t largest = 0;
        const std::string* largestColumn = nullptr;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const auto kind = statement.columnText(static_cast<int>(i) + 1);
            if (kind != "text" && kind != "blob")
                continue;
            auto bytes = columns[i].at(rowid);
            if (kind == "text")
                bytes /= bytesPerCountedByte;
            total += bytes;
            if (!largestColumn || bytes > largest) {
                largest = bytes;
                largestColumn = &columns[i].column();
            }
        }
        if (total > limit)
            return LargeRow{rowid, *largestColumn};
    }
    return std::nullopt;
}

std::uint64_t textBytesAtLeast(Persistence::Connection& c, const std::string& table,
                               const std::string& column, std::int64_t rowid)
{
    return ColumnLengths(c.handle(), table, column).at(rowid) / storedBytesPerCountedByte(c);
}

} // namespace LibraryArchive::StoredSize
