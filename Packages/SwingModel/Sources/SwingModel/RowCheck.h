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
/// - A revision has a counter from 1 to `maximumRevisionCounter` and a UUID device.
/// - A swing's frames lie in its recording: 0 ≤ first ≤ last < `maximumFrameCount`; its impact
///   is one of its own frames.
/// - Marker and shaft frames (counted from their swing's first frame) lie within the longest
///   swing a recording can hold: their swing may not travel with them, and may be trimmed
///   later on another device.
/// - Media paths are empty or "Media/<swing id>/" and one plain file name.
namespace RowCheck {

/// A recording holds fewer frames than this. Every recording the library takes is a QuickTime
/// or MPEG-4 movie, whose track counts its samples in 32 bits; that is also more than a day
/// and a half at 30,000 frames a second. Frame numbers below it keep sums and products of
/// frames and 32-bit timescales far from the 64-bit ends.
inline constexpr std::int64_t maximumFrameCount = 0xFFFF'FFFF;

/// The largest revision counter accepted from outside; far above any real library, and far
/// enough below the counter type's limit that this library's next revision never overflows.
inline constexpr std::int64_t maximumRevisionCounter = (std::int64_t{1} << 53) - 1;

/// Nothing when the row passes; else one sentence that names the kind of row and what is
/// wrong with it ("A swing row has a last frame before its first frame.").
std::optional<std::string> refusal(const SessionRecord& row);
std::optional<std::string> refusal(const SwingRecord& row);
std::optional<std::string> refusal(const MarkerRecord& row);
std::optional<std::string> refusal(const ShaftPlacementRecord& row);

/// The refusal of the first row of `rows` that has one.
template <class Record> std::optional<std::string> firstRefusal(const std::vector<Record>& rows)
{
    for (const auto& row : rows)
        if (auto refused = refusal(row))
            return refused;
    return std::nullopt;
}

} // namespace RowCheck

} // namespace SwingModel
