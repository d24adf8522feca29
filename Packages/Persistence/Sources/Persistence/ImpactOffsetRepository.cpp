/*
 * Recomputes where each swing's impact marker belongs, as detected frame plus offset, and then
 * records that offset on the session. Every living swing passes the same checks in turn, which
 * decide whether it is skipped, pinned, already in place or moved. The old offset shows which
 * markers were placed by hand, so it is read before the session row is overwritten.
 */
#include "Persistence/ImpactOffsetRepository.h"

#include "Persistence/RecordMapping.h"
#include "Persistence/Timestamp.h"

#include "SwingModel/Saturating.h"

#include <algorithm>

namespace Persistence {

using namespace SwingModel;

ImpactOffsetRepository::Outcome ImpactOffsetRepository::apply(std::int64_t offsetFrames,
                                                              const std::string& sessionID,
                                                              bool normalising) const
{
    return database_.writer().write([&](Connection& c) {
        Outcome outcome;
        auto session =
            RecordQuery<SessionRecord>::living().filter("id = ?", {sessionID}).fetchOne(c);
        if (!session)
            return outcome;
        auto previous = session->impactOffsetFrames;
        auto swings =
            RecordQuery<SwingRecord>::living().filter("session_id = ?", {sessionID}).fetchAll(c);
        auto now = Timestamp::now();
        for (const auto& swing : swings) {
            if (!swing.impactDetectedFrame) {
                ++outcome.skipped;
                continue;
            }
            auto marker = RecordQuery<MarkerRecord>::living()
                              .filter("swing_id = ? AND label = ?", {swing.id, "Impact"})
                              .fetchOne(c);
            if (!marker) {
                ++outcome.skipped;
                continue;
            }
            // Frames and offsets can come from a damaged library or a phone: sums that leave the
            // 64-bit range stop at its ends, and the clamp below brings them back into the swing.
            auto last = Saturating::subtract(swing.sourceEndFrame, swing.sourceStartFrame);
            // The max is applied last, so a swing whose end lies before its start gives 0, not a
            // negative frame.
            auto clamp = [&](std::int64_t frame) {
                return std::max<std::int64_t>(std::min(frame, last), 0);
            };
            if (!normalising) {
                // The old position is clamped too, because that is what an earlier run stored:
                // with last 100, detected frame 98 and previous offset 5, a marker at 100 still
                // counts as untouched.
                if (!previous || marker->frame != clamp(Saturating::add(*swing.impactDetectedFrame,
                                                                        *previous))) {
                    ++outcome.pinned;
                    continue;
                }
            }
            auto raw = Saturating::add(*swing.impactDetectedFrame, offsetFrames);
            auto target = clamp(raw);
            // Counted before the equality check, so a marker already at the edge adds to clamped
            // but not to moved.
            if (target != raw)
                ++outcome.clamped;
            if (marker->frame == target)
                continue;
            c.execute("UPDATE marker SET frame = ?, updated_at = ? WHERE id = ?",
                      {target, now, marker->id});
            ++outcome.moved;
        }
        // Written even when no marker moved, since the next calibration compares markers against
        // this value.
        c.execute("UPDATE session SET impact_offset_frames = ?, updated_at = ? WHERE id = ?",
                  {offsetFrames, now, sessionID});
        return outcome;
    });
}

} // namespace Persistence
