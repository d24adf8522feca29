/*
 * Translates sessions, swings, markers and shaft placements between their record types and table
 * rows, and holds the queries and the storing built on that. Each `RecordMapping` gives a column
 * list, the values in the same order, and a reader that goes by column name. `RecordQuery` selects
 * those columns and passes each row to `fromRow`; `storeRecord` pairs columns with values by
 * position, updating first and inserting if no row was there. A column added to one list therefore
 * has to be added at the same place in the other, with `id` staying first.
 */
#include "Persistence/RecordMapping.h"

#include "Persistence/DatabaseError.h"
#include "Persistence/JSONCoding.h"

#include <limits>

namespace Persistence {

using namespace SwingModel;

namespace {

// A revision needs both columns; with either NULL the record has none.
std::optional<Revision> revisionOf(const Row& row)
{
    auto counter = row.optionalInt64("revision_counter");
    auto device = row.optionalText("revision_device");
    if (!counter || !device)
        return std::nullopt;
    return Revision{*counter, *device};
}

// NULL and text that does not decode both read as no document, so one damaged document does not
// cost the whole record.
template <class T> std::optional<T> documentOf(const Row& row, const char* column)
{
    auto text = row.optionalText(column);
    if (!text)
        return std::nullopt;
    return JSONCoding::decodeColumn<T>(*text);
}

// The counterpart of `documentOf`: an absent document is bound as an empty value, not as the JSON
// text of one.
template <class T> DatabaseValue documentValue(const std::optional<T>& document)
{
    if (!document)
        return {};
    return JSONCoding::encode(*document);
}

// With `deviceOf` fills the two revision columns together, both set or both empty, which is the
// pairing `revisionOf` asks for when reading.
DatabaseValue counterOf(const std::optional<Revision>& r)
{
    return r ? DatabaseValue(r->counter) : DatabaseValue();
}

DatabaseValue deviceOf(const std::optional<Revision>& r)
{
    return r ? DatabaseValue(r->device) : DatabaseValue();
}

// The value and the text below must mean the same, since `fromRow` puts one in place of the other.
// The text is compared exactly: `[1,0,0,1,0,0]` is no match, goes through the parser and gives the
// same six numbers.
const std::vector<double> identityTransform = {1, 0, 0, 1, 0, 0};
constexpr std::string_view identityTransformText = "[1.0,0.0,0.0,1.0,0.0,0.0]";
// Has to agree with `emptyAnnotations`: schema version 1 and no annotations.
constexpr std::string_view emptyAnnotationsText = R"({"schemaVersion":1,"annotations":[]})";

// Builds a new document on each call, so the caller can move it into a record.
AnnotationDocument emptyAnnotations()
{
    return AnnotationDocument{1, {}};
}

} // namespace

// ---- session ------------------------------------------------------------------------------

const std::vector<std::string>& RecordMapping<SessionRecord>::columns()
{
    // `id` must stay first: `storeRecord` leaves the first column out of its assignments and uses
    // the first value to find the row. The list is built on the first call and lives on, so the
    // reference returned stays valid.
    static const std::vector<std::string> names = {"id",
                                                   "title",
                                                   "notes",
                                                   "captured_at",
                                                   "source_video_path",
                                                   "source_bookmark",
                                                   "source_fingerprint",
                                                   "impact_offset_frames",
                                                   "sim_profile",
                                                   "coaching",
                                                   "created_at",
                                                   "updated_at",
                                                   "deleted_at",
                                                   "revision_counter",
                                                   "revision_device"};
    return names;
}

StatementArguments RecordMapping<SessionRecord>::values(const SessionRecord& r)
{
    // Same order as `columns()`, because the binding goes by position; two swapped entries of a
    // like type would be stored in each other's column without an error.
    return {r.id,
            r.title,
            r.notes,
            r.capturedAt,
            r.sourceVideoPath,
            r.sourceBookmark,
            documentValue(r.sourceFingerprint),
            r.impactOffsetFrames,
            documentValue(r.simProfile),
            documentValue(r.coaching),
            r.createdAt,
            r.updatedAt,
            r.deletedAt,
            counterOf(r.revision),
            deviceOf(r.revision)};
}

SessionRecord RecordMapping<SessionRecord>::fromRow(const Row& row)
{
    // Columns a record cannot do without are read with the plain accessors, and those that may be
    // NULL with the optional ones. A required value that is missing surfaces as the
    // `DatabaseError` that `fetchAll` catches.
    SessionRecord record(
        row.text("id"), row.text("title"), row.text("notes"), row.optionalText("captured_at"),
        row.text("source_video_path"), row.optionalText("source_bookmark"),
        documentOf<SourceFingerprint>(row, "source_fingerprint"),
        row.optionalInt64("impact_offset_frames"), documentOf<SimProfile>(row, "sim_profile"),
        documentOf<CoachingReport>(row, "coaching"), row.text("created_at"), row.text("updated_at"),
        row.optionalText("deleted_at"));
    // Set after construction, since this constructor takes no revision.
    record.revision = revisionOf(row);
    return record;
}

// ---- swing --------------------------------------------------------------------------------

const std::vector<std::string>& RecordMapping<SwingRecord>::columns()
{
    // Some members spread over several columns: the frame duration and the display size over two
    // each, the color over three, and the annotations over their JSON and a schema version.
    static const std::vector<std::string> names = {"id",
                                                   "session_id",
                                                   "ordinal",
                                                   "view",
                                                   "source_start_frame",
                                                   "source_end_frame",
                                                   "frame_duration_value",
                                                   "frame_duration_timescale",
                                                   "display_width",
                                                   "display_height",
                                                   "preferred_transform",
                                                   "transfer_function",
                                                   "color_primaries",
                                                   "is_dolby_vision",
                                                   "has_audio",
                                                   "proxy_path",
                                                   "filmstrip_path",
                                                   "annotations_json",
                                                   "annotations_schema_version",
                                                   "impact_detected_frame",
                                                   "impact_sounds_like_contact",
                                                   "impact_is_inferred",
                                                   "club",
                                                   "shot_data",
                                                   "coaching",
                                                   "created_at",
                                                   "updated_at",
                                                   "deleted_at",
                                                   "revision_counter",
                                                   "revision_device"};
    return names;
}

// Enumerations are stored as their raw text, not as numbers, so reordering their cases does not
// alter what stored rows mean. The schema version is written beside the annotations for queries on
// the column; `fromRow` takes it from the JSON and does not read the column.
StatementArguments RecordMapping<SwingRecord>::values(const SwingRecord& r)
{
    return {r.id,
            r.sessionID,
            r.ordinal,
            std::string(rawValue(r.view)),
            r.sourceStartFrame,
            r.sourceEndFrame,
            r.frameDuration.value(),
            r.frameDuration.timescale(),
            r.displaySize.width(),
            r.displaySize.height(),
            JSONCoding::encode(r.preferredTransform),
            std::string(rawValue(r.color.transferFunction)),
            r.color.primaries,
            r.color.isDolbyVision,
            r.hasAudio,
            r.proxyPath,
            r.filmstripPath,
            JSONCoding::encode(r.annotations),
            r.annotations.schemaVersion,
            r.impactDetectedFrame,
            r.impactSoundsLikeContact,
            r.impactIsInferred,
            r.club ? DatabaseValue(std::string(rawValue(*r.club))) : DatabaseValue(),
            documentValue(r.shotData),
            documentValue(r.coaching),
            r.createdAt,
            r.updatedAt,
            r.deletedAt,
            counterOf(r.revision),
            deviceOf(r.revision)};
}

SwingRecord RecordMapping<SwingRecord>::fromRow(const Row& row)
{
    // Most swings hold exactly these texts (every import writes them), so they skip the parser.
    auto transformText = row.text("preferred_transform");
    // A transform that does not decode becomes the identity, so the swing still loads.
    auto transform = transformText == identityTransformText
                         ? identityTransform
                         : JSONCoding::decodeColumn<std::vector<double>>(transformText)
                               .value_or(identityTransform);
    auto annotationsText = row.text("annotations_json");
    // Annotations that do not decode read as an empty document, in the same way.
    auto annotations = annotationsText == emptyAnnotationsText
                           ? emptyAnnotations()
                           : JSONCoding::decodeColumn<AnnotationDocument>(annotationsText)
                                 .value_or(emptyAnnotations());

    // Both parts replaced together: half of a damaged pair means nothing.
    auto value = row.int64("frame_duration_value");
    auto timescale = row.int64("frame_duration_timescale");
    std::optional<FrameDuration> duration;
    // Tested before the cast to 32 bits: a timescale of 2147483648 is one too large, so no
    // duration is made from it and the pair becomes 1 and 30 below.
    if (timescale <= std::numeric_limits<std::int32_t>::max())
        duration = FrameDuration::make(value, static_cast<std::int32_t>(timescale));
    // Also reached when `make` refuses the pair. The dereference further down relies on `make`
    // accepting 1 and 30.
    if (!duration)
        duration = FrameDuration::make(1, 30);
    // Width and height are likewise judged as a pair: when `make` refuses them both are replaced,
    // so a good height is not kept beside a damaged width.
    auto size = DisplaySize::make(row.int64("display_width"), row.int64("display_height"));
    if (!size)
        size = DisplaySize::make(1920, 1080);

    // A transfer function this code does not know reads as `sdr`, while the primaries are kept as
    // the text stored.
    ColorInfo color{fromRaw<ColorInfo::TransferFunction>(row.text("transfer_function"))
                        .value_or(ColorInfo::TransferFunction::sdr),
                    row.text("color_primaries"), row.boolean("is_dolby_vision")};
    std::optional<Club> club;
    // Both NULL and a name that is no known club leave the swing without a club.
    if (auto text = row.optionalText("club"))
        club = fromRaw<Club>(*text);

    // An unknown view falls back to `ViewAngle::unknown`. The transform, color and annotations are
    // moved, so those locals must not be used after this.
    SwingRecord record(row.text("id"), row.text("session_id"), row.int64("ordinal"),
                       fromRaw<ViewAngle>(row.text("view")).value_or(ViewAngle::unknown),
                       row.int64("source_start_frame"), row.int64("source_end_frame"), *duration,
                       *size, std::move(transform), std::move(color), row.boolean("has_audio"),
                       row.text("proxy_path"), row.optionalText("filmstrip_path"),
                       std::move(annotations), row.optionalInt64("impact_detected_frame"),
                       row.optionalBoolean("impact_sounds_like_contact"),
                       row.optionalBoolean("impact_is_inferred"), club,
                       documentOf<ShotData>(row, "shot_data"),
                       documentOf<CoachingReport>(row, "coaching"), row.text("created_at"),
                       row.text("updated_at"), row.optionalText("deleted_at"));
    record.revision = revisionOf(row);
    return record;
}

// ---- marker -------------------------------------------------------------------------------

const std::vector<std::string>& RecordMapping<MarkerRecord>::columns()
{
    // Nine names, matched by position with the nine values below.
    static const std::vector<std::string> names = {
        "id",         "swing_id",         "frame",          "label", "created_at", "updated_at",
        "deleted_at", "revision_counter", "revision_device"};
    return names;
}

StatementArguments RecordMapping<MarkerRecord>::values(const MarkerRecord& r)
{
    // The order here is the one in `columns()`, with the revision split over the last two entries.
    return {r.id,
            r.swingID,
            r.frame,
            r.label,
            r.createdAt,
            r.updatedAt,
            r.deletedAt,
            counterOf(r.revision),
            deviceOf(r.revision)};
}

MarkerRecord RecordMapping<MarkerRecord>::fromRow(const Row& row)
{
    // The label is a required text: an empty one is fine, a NULL one makes the row unreadable.
    MarkerRecord record(row.text("id"), row.text("swing_id"), row.int64("frame"), row.text("label"),
                        row.text("created_at"), row.text("updated_at"),
                        row.optionalText("deleted_at"));
    record.revision = revisionOf(row);
    return record;
}

// ---- shaft placement ----------------------------------------------------------------------

const std::vector<std::string>& RecordMapping<ShaftPlacementRecord>::columns()
{
    // The two points of a placement are flattened into four columns, x before y and grip before
    // head.
    static const std::vector<std::string> names = {
        "id",         "swing_id",         "frame",          "grip_x",     "grip_y",
        "head_x",     "head_y",           "is_suggested",   "created_at", "updated_at",
        "deleted_at", "revision_counter", "revision_device"};
    return names;
}

StatementArguments RecordMapping<ShaftPlacementRecord>::values(const ShaftPlacementRecord& r)
{
    // The middle entries come from the nested placement, while the identity, the times and the
    // revision belong to the record around it.
    return {r.id,
            r.swingID,
            r.placement.frame,
            r.placement.grip.x,
            r.placement.grip.y,
            r.placement.head.x,
            r.placement.head.y,
            r.placement.isSuggested,
            r.createdAt,
            r.updatedAt,
            r.deletedAt,
            counterOf(r.revision),
            deviceOf(r.revision)};
}

ShaftPlacementRecord RecordMapping<ShaftPlacementRecord>::fromRow(const Row& row)
{
    // Braces fill the placement in member order: frame, grip, head, then whether it is suggested.
    // The four coordinates share a type, so a swap here would compile and exchange the points.
    ShaftPlacement placement{row.int64("frame"),
                             {row.real("grip_x"), row.real("grip_y")},
                             {row.real("head_x"), row.real("head_y")},
                             row.boolean("is_suggested")};
    // This constructor takes the revision itself, ahead of the times, so nothing is set afterwards
    // as it is for the other records.
    return ShaftPlacementRecord(row.text("id"), row.text("swing_id"), placement, revisionOf(row),
                                row.text("created_at"), row.text("updated_at"),
                                row.optionalText("deleted_at"));
}

// ---- queries and storing ------------------------------------------------------------------

template <class Record> const std::string& selectList()
{
    // Built once for each record type, as the quoted names with commas between them; for markers
    // it begins `"id", "swing_id", "frame"`. The SELECT and the INSERT share it, so both follow
    // the order of `columns()`.
    static const std::string list = [] {
        std::string out;
        for (const auto& c : RecordMapping<Record>::columns())
            out += (out.empty() ? "\"" : ", \"") + c + "\"";
        return out;
    }();
    return list;
}

// The conditions go in as SQL text and their values are bound apart from them, so the placeholders
// must match `arguments_` in number and order. The ordering comes last, which lets `fetchOne`
// append its limit.
template <class Record> std::string RecordQuery<Record>::sql() const
{
    std::string text =
        "SELECT " + selectList<Record>() + " FROM \"" + RecordMapping<Record>::table + "\"";
    if (!conditions_.empty())
        text += " WHERE " + conditions_;
    if (!ordering_.empty())
        text += " ORDER BY " + ordering_;
    return text;
}

template <class Record>
std::vector<Record> RecordQuery<Record>::fetchAll(Connection& connection) const
{
    std::vector<Record> out;
    // The statement is looked up by its SQL text, so queries that differ only in their arguments
    // can share one; the arguments are bound anew for each run.
    auto statement = connection.cached(sql());
    statement->bind(arguments_);
    while (statement->step()) {
        // A row that a foreign writer left without a required value is passed over, not
        // allowed to hide every other row; it stays stored as it is.
        try {
            // Only a `DatabaseError` from reading the row passes it over. An error raised by
            // `step` is outside the try and ends the whole fetch.
            out.push_back(RecordMapping<Record>::fromRow(statement->row()));
        } catch (const DatabaseError&) {
        }
    }
    return out;
}

// Unlike `fetchAll`, lets the error of an unreadable row reach the caller, so such a row is not
// mistaken for an absent one. With the limit of one row there is no next row to try.
template <class Record>
std::optional<Record> RecordQuery<Record>::fetchOne(Connection& connection) const
{
    auto statement = connection.cached(sql() + " LIMIT 1");
    statement->bind(arguments_);
    if (!statement->step())
        return std::nullopt;
    return RecordMapping<Record>::fromRow(statement->row());
}

template <class Record> void storeRecord(Connection& connection, const Record& record)
{
    using Mapping = RecordMapping<Record>;
    // Starts at index 1 to leave `id` out of the assignments; it is the last placeholder instead.
    // A marker gives eight assignments and then the id.
    static const std::string update = [] {
        std::string assignments;
        const auto& columns = Mapping::columns();
        for (std::size_t i = 1; i < columns.size(); ++i)
            assignments += (assignments.empty() ? "\"" : ", \"") + columns[i] + "\" = ?";
        return std::string("UPDATE \"") + Mapping::table + "\" SET " + assignments +
               " WHERE \"id\" = ?";
    }();
    // One mark for each column, `id` included, so a marker gets nine.
    static const std::string insert = [] {
        std::string marks;
        for (std::size_t i = 0; i < Mapping::columns().size(); ++i)
            marks += i ? ", ?" : "?";
        return std::string("INSERT INTO \"") + Mapping::table + "\" (" + selectList<Record>() +
               ") VALUES (" + marks + ")";
    }();

    // Encoded before anything is written, so a document without a JSON form changes no row.
    auto values = Mapping::values(record);
    // Moves the id from the front to the back to suit the UPDATE: the values id, a, b become a, b,
    // id.
    StatementArguments updateArguments(values.begin() + 1, values.end());
    updateArguments.push_back(values.front());
    connection.execute(update, updateArguments);
    // SQLite counts a matched row as changed even when its values stay the same, so zero means
    // that no row has this id. Updating first, in place of `INSERT OR REPLACE`, keeps an existing
    // row and any column the mapping does not name, where a replace would delete the row and
    // insert another.
    if (connection.changes() == 0)
        connection.execute(insert, values);
}

// The template bodies stand only in this file, so other files can link against them just for the
// record types instantiated here. A new record type needs its mapping above and a line in the list
// below, or its use elsewhere ends in a link error.
#define VELLORAN_RECORD_MAPPING(Record)                                                            \
    template class RecordQuery<Record>;                                                            \
    template void storeRecord<Record>(Connection&, const Record&);                                 \
    template const std::string& selectList<Record>();

VELLORAN_RECORD_MAPPING(SessionRecord)
VELLORAN_RECORD_MAPPING(SwingRecord)
VELLORAN_RECORD_MAPPING(MarkerRecord)
VELLORAN_RECORD_MAPPING(ShaftPlacementRecord)

#undef VELLORAN_RECORD_MAPPING

} // namespace Persistence
