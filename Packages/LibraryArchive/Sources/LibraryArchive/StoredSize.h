#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Persistence {
class Connection;
}

namespace LibraryArchive {

/// How many bytes the rows of a database from outside take, judged before any of their values
/// is read: a row of a few hundred megabytes costs as little to refuse as any other. SQLite
/// keeps each value's length in the header of its row, and answers `typeof()` and the length of
/// an open blob handle from that header alone.
namespace StoredSize {

/// A row whose values take more bytes than were allowed.
struct LargeRow {
    std::int64_t rowid = 0;
    /// The column whose value takes the most bytes.
    std::string largestColumn;
    bool operator==(const LargeRow&) const = default;
};

/// The first row of `table`, in rowid order, whose texts and blobs together take more than
/// `limit` bytes. A text counts the UTF-8 bytes it becomes when read: its stored bytes, or, in a
/// database that keeps its texts as UTF-16, from half to three halves of them, measured from the
/// stored bytes a piece at a time only when the row's answer depends on it. Numbers count
/// nothing. A row it names is larger than `limit` in any form that carries each of its texts
/// whole as UTF-8; a row it passes is read in at most `limit` bytes of UTF-8.
std::optional<LargeRow> firstRowLargerThan(Persistence::Connection& c, const std::string& table,
                                           std::uint64_t limit);

/// The UTF-8 bytes, at the least, of the text in `column` of row `rowid` of `table`, counted as
/// `firstRowLargerThan` counts it. The value must be a text or a blob.
std::uint64_t textBytesAtLeast(Persistence::Connection& c, const std::string& table,
                               const std::string& column, std::int64_t rowid);

} // namespace StoredSize

} // namespace LibraryArchive
