#pragma once

// Rows from outside at the extremes, and the refusal each one earns at every door (the row
// check itself, a phone's offer, an archive's database).

#include "SwingModel/Records.h"
#include "SwingModel/RowCheck.h"
#include "SwingModel/ShaftPlacementRecord.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace RowExtremes {

inline const std::string sessionID = "5E000000-0000-4000-8000-000000000001";
inline const std::string swingID = "5A000000-0000-4000-8000-000000000001";
inline const std::string otherSwingID = "5B000000-0000-4000-8000-000000000002";
inline const std::string markerID = "3A000000-0000-4000-8000-000000000001";
inline const std::string device = "DE000000-0000-4000-8000-0000000000DE";
inline const std::string stamp = "2024-05-01T09:00:00.000Z";
inline constexpr auto max = std::numeric_limits<std::int64_t>::max();
inline constexpr auto min = std::numeric_limits<std::int64_t>::min();

/// One session with two swings, a marker and a shaft placement on the first swing: every row
/// sound, each with a revision.
struct Rows {
    SwingModel::SessionRecord session;
    SwingModel::SwingRecord swing;
    SwingModel::SwingRecord otherSwing;
    SwingModel::MarkerRecord marker;
    SwingModel::ShaftPlacementRecord shaft;
};

inline SwingModel::SwingRecord soundSwing(const std::string& id)
{
    SwingModel::SwingRecord s(
        id, sessionID, 0, SwingModel::ViewAngle::faceOn, 100, 199,
        *SwingModel::FrameDuration::make(1, 30), *SwingModel::DisplaySize::make(1920, 1080),
        {1, 0, 0, 1, 0, 0}, SwingModel::ColorInfo::sdrBT709(), false, "Media/" + id + "/proxy.mov",
        "Media/" + id + "/filmstrip.heic", SwingModel::AnnotationDocument{1, {}}, 40, true,
        std::nullopt, std::nullopt, std::nullopt, std::nullopt, stamp, stamp, std::nullopt);
    s.revision = SwingModel::Revision{2, device};
    return s;
}

inline Rows soundRows()
{
    SwingModel::SessionRecord session(sessionID, "Range", "", std::nullopt, "/videos/range.mov",
                                      std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt, stamp, stamp, std::nullopt);
    session.revision = SwingModel::Revision{1, device};
    SwingModel::MarkerRecord marker(markerID, swingID, 40, "Impact", stamp, stamp, std::nullopt);
    marker.revision = SwingModel::Revision{3, device};
    SwingModel::ShaftPlacementRecord shaft(SwingModel::ShaftPlacementRecord::identity(swingID, 50),
                                           swingID, {50, {0.1, 0.2}, {0.3, 0.4}, false},
                                           SwingModel::Revision{4, device}, stamp, stamp,
                                           std::nullopt);
    return {session, soundSwing(swingID), soundSwing(otherSwingID), marker, shaft};
}

struct Case {
    const char* what;
    std::function<void(Rows&)> change;
    /// The sentence the row check refuses the changed rows with.
    std::string refusal;
};

/// `soundRows()` with the case's change made.
inline Rows rowsOf(const Case& c)
{
    auto rows = soundRows();
    c.change(rows);
    return rows;
}

/// Each case changes one row of `soundRows()`.
inline std::vector<Case> cases()
{
    constexpr auto frames = SwingModel::RowCheck::maximumFrameCount;
    const std::string farRange = "A swing row has frames beyond the end of any recording.";
    const std::string before = "A swing row has a first frame before the start of its recording.";
    const std::string backwards = "A swing row has a last frame before its first frame.";
    const std::string impact = "A swing row has an impact frame outside the swing.";
    const std::string media = "A swing row has a media path outside its own media folder.";
    const std::string marker = "A marker row has a frame outside what any swing can hold.";
    const std::string shaft = "A shaft placement row has a frame outside what any swing can hold.";
    const std::string counter = " row has a revision counter out of range.";
    auto range = [](std::int64_t start, std::int64_t end) {
        return [=](Rows& r) {
            r.swing.sourceStartFrame = start;
            r.swing.sourceEndFrame = end;
            r.swing.impactDetectedFrame = std::nullopt;
        };
    };
    auto shaftAt = [](std::int64_t frame) {
        return [=](Rows& r) {
            r.shaft.placement.frame = frame;
            r.shaft.id = SwingModel::ShaftPlacementRecord::identity(r.shaft.swingID, frame);
        };
    };
    auto deleted = [](auto change) {
        return [=](Rows& r) {
            change(r);
            r.session.deletedAt = r.swing.deletedAt = r.marker.deletedAt = stamp;
        };
    };
    return {
        {"frames 0 to the largest", range(0, max), farRange},
        {"frames from the smallest to the largest", range(min, max), before},
        {"frames from the largest to the smallest", range(max, min), backwards},
        {"one frame before the recording", range(-1, 10), before},
        {"a last frame one past any recording", range(0, frames), farRange},
        {"a short range far past any recording", range(max - 5, max), farRange},
        {"an impact before the swing", [](Rows& r) { r.swing.impactDetectedFrame = -1; }, impact},
        {"an impact one past the swing", [](Rows& r) { r.swing.impactDetectedFrame = 100; },
         impact},
        {"an impact at the largest frame", [](Rows& r) { r.swing.impactDetectedFrame = max; },
         impact},
        {"a marker at the smallest frame", [](Rows& r) { r.marker.frame = min; }, marker},
        {"a marker before its swing", [](Rows& r) { r.marker.frame = -1; }, marker},
        {"a marker at the largest frame", [](Rows& r) { r.marker.frame = max; }, marker},
        {"a shaft at the largest frame", shaftAt(max), shaft},
        {"a shaft at the smallest frame", shaftAt(min), shaft},
        {"the database as a proxy", [](Rows& r) { r.swing.proxyPath = "library.sqlite"; }, media},
        {"the read-me as a proxy", [](Rows& r) { r.swing.proxyPath = "README.txt"; }, media},
        {"another swing's proxy", [](Rows& r) { r.swing.proxyPath = r.otherSwing.proxyPath; },
         media},
        {"another swing's filmstrip",
         [](Rows& r) { r.swing.filmstripPath = r.otherSwing.filmstripPath; }, media},
        {"a deleted swing's proxy climbing out",
         deleted([](Rows& r) { r.swing.proxyPath = "../../../etc/passwd"; }), media},
        {"a deleted swing's frames from the largest to the smallest", deleted(range(max, min)),
         backwards},
        {"a session's revision counter 2^53 + 1",
         [](Rows& r) { r.session.revision->counter = (std::int64_t{1} << 53) + 1; },
         "A session" + counter},
        {"a deleted session's revision counter -1",
         deleted([](Rows& r) { r.session.revision->counter = -1; }), "A session" + counter},
        {"a deleted marker's revision counter -1",
         deleted([](Rows& r) { r.marker.revision->counter = -1; }), "A marker" + counter},
    };
}

} // namespace RowExtremes
