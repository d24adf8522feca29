#include "LibraryArchive/StoredSize.h"

#include "Persistence/Connection.h"
#include "Persistence/DatabaseError.h"

#include <sqlite3.h>

#include <algorithm>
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

    /// The UTF-8 bytes the UTF-16 text of the row `at` last moved to becomes when read, measured
    /// from its stored bytes a piece at a time: what SQLite's conversion writes for each unit.
    std::uint64_t utf8BytesOfUtf16(bool bigEndian)
    {
        constexpr int piece = 1 << 16;
        std::vector<unsigned char> bytes(piece);
        const int stored = sqlite3_blob_bytes(blob_) & ~1;
        std::uint64_t total = 0;
        // A unit from U+D800 to U+DFFF takes the next unit with it into one of four bytes;
        // alone at the end, it is one of three.
        bool joining = false;
        for (int offset = 0; offset < stored; offset += piece) {
            const int n = std::min(piece, stored - offset);
            if (const int rc = sqlite3_blob_read(blob_, bytes.data(), n, offset); rc != SQLITE_OK)
                throw Persistence::DatabaseError(rc, sqlite3_errmsg(db_),
                                                 "length of " + table_ + "." + column_);
            for (int i = 0; i < n; i += 2) {
                const unsigned high = bytes[bigEndian ? i : i + 1];
                const unsigned low = bytes[bigEndian ? i + 1 : i];
                const unsigned unit = high << 8 | low;
                if (joining) {
                    joining = false;
                } else if (unit >= 0xD800 && unit < 0xE000) {
                    joining = true;
                    total += 4;
                } else {
                    total += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
                }
            }
        }
        // The lone unit was counted as four.
        return joining ? total - 1 : total;
    }

private:
    sqlite3* db_;
    const std::string& table_;
    std::string column_;
    sqlite3_blob* blob_ = nullptr;
};

// How the database keeps its texts.
enum class Encoding { utf8, utf16le, utf16be };

Encoding encodingOf(Persistence::Connection& c)
{
    const auto name = c.fetchText("PRAGMA encoding");
    return name == "UTF-8"      ? Encoding::utf8
           : name == "UTF-16be" ? Encoding::utf16be
                                : Encoding::utf16le;
}

// A UTF-16 text of n bytes is at least n / 2 bytes as UTF-8, one byte for each of its two-byte
// units, and at most three times that.
std::uint64_t storedBytesPerCountedByte(Persistence::Connection& c)
{
    return encodingOf(c) == Encoding::utf8 ? 1 : 2;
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
    const auto encoding = encodingOf(c);

    // typeof() is answered from the row's header alone: no value is read to walk the rows.
    std::string sql = "SELECT rowid";
    for (const auto& column : columns)
        sql += ", typeof(" + quotedName(column.column()) + ")";
    sql += " FROM " + quotedName(table) + " ORDER BY rowid";
    auto statement = c.prepare(sql);
    struct Value {
        std::size_t column;
        std::uint64_t bytes;
        bool utf16;
    };
    std::vector<Value> values;
    while (statement.step()) {
        const auto rowid = statement.columnInt64(0);
        values.clear();
        std::uint64_t least = 0;
        std::uint64_t most = 0;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const auto kind = statement.columnText(static_cast<int>(i) + 1);
            if (kind != "text" && kind != "blob")
                continue;
            const bool utf16 = kind == "text" && encoding != Encoding::utf8;
            const auto stored = columns[i].at(rowid);
            const auto bytes = utf16 ? stored / 2 : stored;
            least += bytes;
            most += utf16 ? 3 * bytes : bytes;
            values.push_back({i, bytes, utf16});
        }
        // Only a row that may be larger or not, by what its UTF-16 texts become, is measured:
        // a text at a time, never read whole.
        if (least <= limit && most > limit) {
            std::uint64_t exact = least;
            for (auto& value : values) {
                if (!value.utf16 || exact > limit)
                    continue;
                // Each column's handle is still on this row.
                const auto measured =
                    columns[value.column].utf8BytesOfUtf16(encoding == Encoding::utf16be);
                exact += measured - value.bytes;
                value.bytes = measured;
            }
            least = exact;
        }
        if (least > limit) {
            const Value* largest = &values.front();
            for (const auto& value : values)
                if (value.bytes > largest->bytes)
                    largest = &value;
            return LargeRow{rowid, columns[largest->column].column()};
        }
    }
    return std::nullopt;
}

std::uint64_t textBytesAtLeast(Persistence::Connection& c, const std::string& table,
                               const std::string& column, std::int64_t rowid)
{
    return ColumnLengths(c.handle(), table, column).at(rowid) / storedBytesPerCountedByte(c);
}

} // namespace LibraryArchive::StoredSize
