#pragma once

#include "Persistence/Connection.h"
#include "SwingModel/Records.h"
#include "SwingModel/ShaftPlacementRecord.h"

#include <string>
#include <vector>

namespace Persistence {

/// How a record type becomes one row of its table and back: the table, its columns in the
/// order they are written, the values of a record in that order, and the record of a row.
///
/// Writing fails (with `SwingModel::EncodingError`) when a document in a JSON column has no
/// JSON form, so a save never stores an emptied document while reporting success. Reading
/// repairs what it can: a JSON column that does not decode, an implausible frame duration or
/// display size and an unknown enumeration text each read as a fixed fallback.
template <class Record> struct RecordMapping;

template <> struct RecordMapping<SwingModel::SessionRecord> {
    static constexpr const char* table = "session";
    static const std::vector<std::string>& columns();
    static StatementArguments values(const SwingModel::SessionRecord& record);
    static SwingModel::SessionRecord fromRow(const Row& row);
};

template <> struct RecordMapping<SwingModel::SwingRecord> {
    static constexpr const char* table = "swing";
    static const std::vector<std::string>& columns();
    static StatementArguments values(const SwingModel::SwingRecord& record);
    static SwingModel::SwingRecord fromRow(const Row& row);
};

template <> struct RecordMapping<SwingModel::MarkerRecord> {
    static constexpr const char* table = "marker";
    static const std::vector<std::string>& columns();
    static StatementArguments values(const SwingModel::MarkerRecord& record);
    static SwingModel::MarkerRecord fromRow(const Row& row);
};

template <> struct RecordMapping<SwingModel::ShaftPlacementRecord> {
    static constexpr const char* table = "shaft_placement";
    static const std::vector<std::string>& columns();
    static StatementArguments values(const SwingModel::ShaftPlacementRecord& record);
    static SwingModel::ShaftPlacementRecord fromRow(const Row& row);
};

/// A living-rows query over a record's table: `deleted_at IS NULL`, further conditions, an
/// order, then the row mapping.
template <class Record> class RecordQuery {
public:
    static RecordQuery living()
    {
        RecordQuery q;
        q.conditions_ = "deleted_at IS NULL";
        return q;
    }
    /// Every row, deleted ones too.
    static RecordQuery all() { return RecordQuery(); }

    RecordQuery filter(const std::string& condition, StatementArguments arguments) &&
    {
        conditions_ += conditions_.empty() ? condition : " AND " + condition;
        for (auto& a : arguments)
            arguments_.push_back(std::move(a));
        return std::move(*this);
    }
    RecordQuery order(std::string ordering) &&
    {
        ordering_ = std::move(ordering);
        return std::move(*this);
    }

    std::string sql() const;
    std::vector<Record> fetchAll(Connection& connection) const;
    std::optional<Record> fetchOne(Connection& connection) const;

private:
    std::string conditions_;
    std::string ordering_;
    StatementArguments arguments_;
};

/// Stores a record: updates the row with its id (living or deleted) setting every other column,
/// or inserts a new row when there is none.
template <class Record> void storeRecord(Connection& connection, const Record& record);

/// The columns of a record type as a select list.
template <class Record> const std::string& selectList();

} // namespace Persistence
