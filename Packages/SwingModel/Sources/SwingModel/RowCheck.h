#pragma once

#include "SwingModel/PoseJointName.h"
#include "SwingModel/Records.h"
#include "SwingModel/ShaftPlacementRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
/// - Every row has a JSON form a sync can carry: its texts are UTF-8, its numbers finite, and
///   it is no larger than `maximumRowBytes`. Positions lie within `farthestPosition` of the
///   picture.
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

/// The most bytes a row takes in a sync offer (its compact JSON). An offer is one frame, which
/// carries at most 128 MiB: a row of 16 MiB is far above anything typed or drawn (a swing with
/// dozens of the longest freehand strokes takes a few MB), and eight rows at the largest still
/// fit one offer.
inline constexpr std::size_t maximumRowBytes = std::size_t{16} << 20;

/// The most frames a second of the recordings the library is made for: a phone's slow motion.
inline constexpr std::int64_t highestFrameRate = 240;

/// The most frames of a swing whose body the library tracks: a minute at the highest frame
/// rate, four at 60 fps, eight at 30. The import takes a whole recording as one swing when no
/// strike is heard, of any length and rate; the body of a longer swing is not tracked, and
/// tracking says so before it reads a frame. So every track the library stores is one its own
/// archive carries.
inline constexpr std::int64_t longestTrackedFrameCount = highestFrameRate * 60;

/// The most bytes a stored number of a pose takes: a double written in the fewest digits that
/// read back the same, at its widest ("-2.2250738585072014e-308").
inline constexpr std::size_t widestPoseNumberBytes = 24;

/// The most bytes a frame number takes as a pose row's frames store it: ten digits, as any frame
/// below `maximumFrameCount`.
inline constexpr std::size_t widestPoseFrameNumberBytes = 10;

/// The most bytes one pose frame takes as the library stores it, with the comma that parts it
/// from the next: every joint the detector writes (its 17 and the two midpoints), each number
/// at its widest, on the widest frame number. A detected frame takes about 2 KB.
inline constexpr std::size_t widestPoseFrameBytes = [] {
    // {"frame":F,"joints":["name",{"point":{"x":X,"y":Y},"confidence":C},…]},
    constexpr std::size_t joint =
        std::string_view(R"("",{"point":{"x":,"y":},"confidence":})").size() +
        3 * widestPoseNumberBytes;
    std::size_t bytes =
        std::string_view(R"({"frame":,"joints":[]},)").size() + widestPoseFrameNumberBytes;
    for (const auto& [name, text] : RawEnum<PoseJointName>::cases)
        bytes += joint + text.size() + 1; // the comma after it, or the comma parting the frames
    return bytes - 1;
}();

/// The most bytes of a stored pose track row beside its frames: two identifiers, three times,
/// and room for a model identifier far longer than any detector's ("movenet.thunder.4").
inline constexpr std::size_t poseTrackBytesBesideFrames = 2 * 36 + 3 * 24 + 256;

/// The most bytes a stored pose track row takes, its texts together: the frames of the longest
/// tracked swing, each at its widest, in their array (33 MB). Pose tracks never travel in a
/// sync, but a library reads a track whole, and an archive's rows are judged by this before they
/// are read.
inline constexpr std::size_t maximumPoseTrackBytes =
    widestPoseFrameBytes * static_cast<std::size_t>(longestTrackedFrameCount) + 1 +
    poseTrackBytesBesideFrames;
// SQLite keeps no text longer than a billion bytes.
static_assert(maximumPoseTrackBytes < 1'000'000'000);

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

/// A body pose track as stored. Tracks carry no revision and never travel in a sync, but an
/// archive brings them, and the library reads them as it reads its own.
struct StoredPoseTrack {
    std::string id;
    std::string swingID;
    std::string modelIdentifier;
    std::int64_t detectedFrameCount = 0;
    /// The track's frames as their JSON document.
    std::string framesJson;
    std::string createdAt;
    std::string updatedAt;
    std::optional<std::string> deletedAt;
    bool operator==(const StoredPoseTrack&) const = default;
};

/// Nothing when the stored pose track is one the library reads and works with: UUIDs, UTF-8
/// texts no larger together than `maximumPoseTrackBytes`, a detected count within a recording,
/// frames that decode as the library reads them, each within any swing and each joint within
/// reach of the picture.
std::optional<std::string> refusal(const StoredPoseTrack& row);

/// What a field of a row holds.
enum class ValueKind { wholeNumber, number, text, yesOrNo, document };

/// What is wrong with a value of the right kind.
enum class Flaw {
    /// No value, where the row needs one.
    missing,
    /// Text that is not UTF-8.
    invalidText,
    /// A number that is infinite or not a number.
    notFinite,
    /// A number beyond what the field holds.
    outOfRange,
    /// More bytes than a sync carries.
    tooLarge,
    /// More bytes than a library keeps in a row that never travels in a sync.
    tooLargeToKeep,
    /// A value the library does not know (a name of no case, a document of the wrong shape).
    unreadable,
};

/// The sentence for a row of `kind` whose `field` (named as in `wrongKindRefusal`) has `flaw`:
/// "A session row's title is not valid text.".
std::string flawRefusal(const std::string& kind, const std::string& field, Flaw flaw);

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
/// bytes (fewer where the 64th would part a character), control characters as "?", and "…" for
/// the rest.
std::string shownIdentifier(const std::string& identifier);

} // namespace RowCheck

} // namespace SwingModel
