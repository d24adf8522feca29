#pragma once

#include "SwingModel/Records.h"
#include "SwingModel/RowCheck.h"
#include "SwingModel/ShaftPlacementRecord.h"

#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace Persistence {

/// The tables of rows the library keeps, each with its identifier columns: the one list that the
/// row check at the archive door, the mending of identifiers at opening and the export's own
/// check go through, so no table is checked at one of them and forgotten at another.
namespace LibraryTables {

/// One table of rows.
struct Table {
    /// The table's name as stored.
    std::string_view name;
    /// Its rows as refusals name them ("shaft placement").
    std::string_view kind;
    /// Whether its identifier is a UUID of its own; a shaft placement's is its swing's
    /// identity on its frame.
    bool ownIdentifier = true;
    /// Whether its rows carry a revision, whose device is an identifier too.
    bool revised = true;
    /// The column holding the identifier of the row it belongs to, and that row's table; empty
    /// for a table that belongs to none.
    std::string_view parentColumn;
    std::string_view parentTable;
};

/// The table of rows read as `Row`.
template <class Row> struct Of;
template <> struct Of<SwingModel::SessionRecord> {
    static constexpr Table table{"session", "session", true, true, "", ""};
};
template <> struct Of<SwingModel::SwingRecord> {
    static constexpr Table table{"swing", "swing", true, true, "session_id", "session"};
};
template <> struct Of<SwingModel::MarkerRecord> {
    static constexpr Table table{"marker", "marker", true, true, "swing_id", "swing"};
};
template <> struct Of<SwingModel::ShaftPlacementRecord> {
    static constexpr Table table{
        "shaft_placement", "shaft placement", false, true, "swing_id", "swing"};
};
template <> struct Of<SwingModel::RowCheck::StoredPoseTrack> {
    static constexpr Table table{"pose_track", "pose track", true, false, "swing_id", "swing"};
};

/// Every table, each read as its row type, a row's parent before it: the order the doors
/// check them in.
using Rows =
    std::tuple<SwingModel::SessionRecord, SwingModel::SwingRecord, SwingModel::MarkerRecord,
               SwingModel::ShaftPlacementRecord, SwingModel::RowCheck::StoredPoseTrack>;

/// Calls `visit(table, std::type_identity<Row>{})` for every table in order: a visitor that
/// does not handle a row type does not compile.
template <class Visitor> void forEach(Visitor&& visit)
{
    [&]<class... Row>(std::type_identity<std::tuple<Row...>>) {
        (visit(Of<Row>::table, std::type_identity<Row>{}), ...);
    }(std::type_identity<Rows>{});
}

/// A table's or column's name as SQL names it.
inline std::string quoted(std::string_view name)
{
    std::string text = "\"";
    text.append(name);
    text += '"';
    return text;
}

/// Every table in order.
inline constexpr auto all = []<class... Row>(std::type_identity<std::tuple<Row...>>) {
    return std::array<Table, sizeof...(Row)>{Of<Row>::table...};
}(std::type_identity<Rows>{});

/// Whether rows of another table belong to rows of `table`.
constexpr bool ownsRows(std::string_view table)
{
    for (const auto& child : all)
        if (child.parentTable == table)
            return true;
    return false;
}

} // namespace LibraryTables

} // namespace Persistence
