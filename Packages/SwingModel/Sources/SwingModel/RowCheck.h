#pragma once

#include "SwingModel/Records.h"
#include "SwingModel/ShaftPlacementRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace SwingModel {

/// The one check every row from outside the library passes before anything of it is used: a
/// phone's offer and an archive's database alike, deleted rows too. A row that passed it can be
/// stored, synced onwards and worked on without any sum of its numbers leaving 64 bits, and it
/// names no file but its own swing's media.
///
/// - Identifiers are upper-case UUIDs (a shaft placement's is its swing's identity on its
///   frame), and so are the session and swing a row belongs to.
/// - A revision has a counter from 1 to `maximumRevisionCounter` and a UUID device; a stored
///   row has both or neither.
/// - A swing's frames lie in its recording: 0 ≤ first ≤ last < `maximumFrameCount`; its impact
///   is one of its own frames.
/// - Marker and shaft frames (counted from their swing's first frame) lie within the longest
///   swing a recording can hold: their swing may not travel with them, and may be trimmed
///   later on another device.
/// - Media paths are empty or "Media/<swing id>/" and one plain file name.
/// - A swing's drawings pass the checks every drawing the library saves passes.
namespace RowCheck {

/// A recording holds fewer frames than this. Every recording the library takes is a QuickTime
/// or MPEG-4 movie, whose track counts its samples in 32 bits; that is also more than a day
/// and a half at 30,000 frames a second. Frame numbers below it keep sums and products of
/// frames and 32-bit timescales far from the 64-bit ends.
inline constexpr std::int64_t maximumFrameCount = 0xFFFF'FFFF;

/// The largest revision counter a library holds: far above any real library, and exact in
/// every JSON reader. Rows from outside bring at most this, and this library stamps no revision
/// past it, so nothing it writes is ever refused by a door.
inline constexpr std::int64_t maximumRevisionCounter = (std::int64_t{1} << 53) - 1;

/// A revision as a row stores it, in two columns. Reading the row gives no revision unless
/// both are set, but the library's next stamp counts the stored counter: a stored row is
/// checked as stored.
struct StoredRevision {
    std::optional<std::int64_t> counter;
    std::optional<std::string> device;
};

/// Nothing when the row passes; else one sentence that names the kind of row and what is
/// wrong with it ("A swing row has a last frame before its first frame.").
std::optional<std::string> refusal(const SessionRecord& row);
std::optional<std::string> refusal(const SwingRecord& row);
std::optional<std::string> refusal(const MarkerRecord& row);
std::optional<std::string> refusal(const ShaftPlacementRecord& row);

/// The same for a stored row: the record read from it, with its revision as stored.
std::optional<std::string> refusal(const SessionRecord& row, const StoredRevision& stored);
std::optional<std::string> refusal(const SwingRecord& row, const StoredRevision& stored);
std::optional<std::string> refusal(const MarkerRecord& row, const StoredRevision& stored);
std::optional<std::string> refusal(const ShaftPlacementRecord& row, const StoredRevision& stored);

/// What a field of a row holds.
enum class ValueKind { wholeNumber, number, text, yesOrNo, document };

/// The sentence for a row of `kind` ("session", "swing", "marker", "shaft placement") whose
/// `field` holds a value of another kind than `expected`, at either door: "A swing row's first
/// frame is not a whole number.". `field` is named as the record's coded form names it, a nested
/// one by its path ("revision.counter", "placement.grip.x"); a field nested in a document is
/// told as the document's.
std::string wrongKindRefusal(const std::string& kind, const std::string& field, ValueKind expected);

/// Nothing when `identifier`, the device identifier a library stamps its edits with, is one a
/// row may carry; else the sentence saying it is not.
std::optional<std::string> deviceIdentifierRefusal(const std::string& identifier);

/// A refused row's identifier, which may be any text, as a sentence shows it: its first 64
/// bytes, control characters as "?", and "…" for the rest.
std::string shownIdentifier(const std::string& identifier);

} // namespace RowCheck

} // namespace SwingModel
