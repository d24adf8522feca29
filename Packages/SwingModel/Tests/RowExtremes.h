/*
 * Builds a small set of sound rows and tables of cases that each change it, with the sentence a
 * refused case earns. A test passes a case to rowsOf(), which makes fresh sound rows and applies
 * the change, and then checks the result. Where a case also has SQL, the changed rows must be
 * stored before it is run, since it edits them in the database. Cases share only constants, so
 * each can run alone and in any order.
 */
#pragma once

// Rows from outside at the extremes, and the refusal each one earns at every door (the row
// check itself, a phone's offer, an archive's database); and rows at the edges of what a
// library holds, which every door takes and the library then keeps working with.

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
inline const std::string poseID = "90000000-0000-4000-8000-000000000001";
// Has to be in upper case: the same identifier in lower case is refused, and further down a case
// does just that.
inline const std::string device = "DE000000-0000-4000-8000-0000000000DE";
// Also used as the deletion time: a row counts as deleted once its `deletedAt` holds a value.
inline const std::string stamp = "2024-05-01T09:00:00.000Z";
// Arithmetic on these two overflows easily: the length of a range from the smallest to the largest
// does not fit a signed 64-bit integer. They catch a check that subtracts or adds before it
// compares.
inline constexpr auto max = std::numeric_limits<std::int64_t>::max();
inline constexpr auto min = std::numeric_limits<std::int64_t>::min();

/// One session with two swings, a marker, a shaft placement and a pose track on the first
/// swing: every row sound, each with a revision but the pose track, which has none. Pose
/// tracks never travel in a sync; only an archive brings them.
struct Rows {
    SwingModel::SessionRecord session;
    SwingModel::SwingRecord swing;
    // Gives cases a media folder that exists but belongs to another row, to which the first
    // swing's paths can be pointed.
    SwingModel::SwingRecord otherSwing;
    SwingModel::MarkerRecord marker;
    SwingModel::ShaftPlacementRecord shaft;
    // Held in its stored form, with the frames as JSON text, so that a case can put in text that
    // does not parse or has the wrong shape.
    SwingModel::RowCheck::StoredPoseTrack pose = {};
};

/// The frames of a pose track as the detector writes them: one frame, its nose at `x`.
inline std::string poseFrames(const std::string& x = "0.5")
{
    // The position is pasted in as text, without quotes, so a case controls exactly how the number
    // is spelled. The result holds two entries: frame 0 with a nose, and frame 1 with no joints,
    // as for a frame where no body was found.
    return R"([{"frame":0,"joints":["nose",{"point":{"x":)" + x +
           R"(,"y":0.25},"confidence":0.75}]},{"frame":1,"joints":[]}])";
}

// The swing takes frames 100 to 199 of its recording, both included, so it has 100 frames. Its
// impact, 40, is counted from the swing's own first frame, and may be 0 to 99. The media paths are
// built from `id`, which puts each swing's files in its own folder.
inline SwingModel::SwingRecord soundSwing(const std::string& id)
{
    // The results of the two `make` calls are used without a check, so numbers put here must be
    // ones that they accept.
    SwingModel::SwingRecord s(
        id, sessionID, 0, SwingModel::ViewAngle::faceOn, 100, 199,
        *SwingModel::FrameDuration::make(1, 30), *SwingModel::DisplaySize::make(1920, 1080),
        {1, 0, 0, 1, 0, 0}, SwingModel::ColorInfo::sdrBT709(), false, "Media/" + id + "/proxy.mov",
        "Media/" + id + "/filmstrip.heic", SwingModel::AnnotationDocument{1, {}}, 40, true,
        std::nullopt, std::nullopt, std::nullopt, std::nullopt, stamp, stamp, std::nullopt);
    // The counters differ by kind of row: 1 for the session, 2 for both swings, 3 for the marker
    // and 4 for the shaft.
    s.revision = SwingModel::Revision{2, device};
    return s;
}

// Builds everything anew on each call, so a case can change the rows freely without touching those
// of the next. All rows must pass the check as they stand, or a case could be refused for
// something other than its own change.
inline Rows soundRows()
{
    SwingModel::SessionRecord session(sessionID, "Range", "", std::nullopt, "/videos/range.mov",
                                      std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt, stamp, stamp, std::nullopt);
    session.revision = SwingModel::Revision{1, device};
    // Frame 40 is counted from the start of the swing, and is the same frame as the swing's
    // detected impact.
    SwingModel::MarkerRecord marker(markerID, swingID, 40, "Impact", stamp, stamp, std::nullopt);
    marker.revision = SwingModel::Revision{3, device};
    // The identifier is derived from the swing and the frame, so the 50 here and the 50 in the
    // placement must stay the same.
    SwingModel::ShaftPlacementRecord shaft(SwingModel::ShaftPlacementRecord::identity(swingID, 50),
                                           swingID, {50, {0.1, 0.2}, {0.3, 0.4}, false},
                                           SwingModel::Revision{4, device}, stamp, stamp,
                                           std::nullopt);
    // The count of 1 matches the default frames, of which only the first has a joint.
    SwingModel::RowCheck::StoredPoseTrack pose{
        poseID, swingID, "movenet.thunder.4", 1, poseFrames(), stamp, stamp, std::nullopt};
    return {session, soundSwing(swingID), soundSwing(otherSwingID), marker, shaft, pose};
}

// One change to the sound rows and the outcome expected of it. The last field has a default, so
// cases that need no SQL leave it out.
struct Case {
    // Shown by the tests when a case fails, so it should tell the case from its neighbours.
    const char* what;
    // Changes the rows in place. A case made wholly by its SQL still needs a function that does
    // nothing, because calling an empty std::function throws.
    std::function<void(Rows&)> change;
    /// The sentence the doors refuse the changed rows with.
    std::string refusal;
    /// SQL run on a library that stores the changed rows, for what only a stored row can carry
    /// (half a revision, a value of the wrong kind, the library's device identifier); empty
    /// when the records carry the whole case. Records cannot express it, so a phone's offer
    /// cannot bring it.
    std::string stored = {};
};

/// `soundRows()` with the case's change made.
inline Rows rowsOf(const Case& c)
{
    auto rows = soundRows();
    // Applied to a local copy, so the same case can be used again and gives equal rows each time.
    c.change(rows);
    return rows;
}

/// A drawing of `kind` with `points` points, otherwise as the drawing tools make one.
inline SwingModel::Annotation drawing(SwingModel::Annotation::Kind kind, int points)
{
    using K = SwingModel::Annotation::Kind;
    // The kind's number goes into the identifier, so drawings of different kinds can share a
    // document without clashing, while two of one kind would have the same identifier. The first
    // group has its eight characters only while that number is a single digit: "D", the digit and
    // "000000". The points all lie in the middle of the picture, which leaves their count as the
    // thing that varies.
    return {"D" + std::to_string(static_cast<int>(kind)) + "000000-0000-4000-8000-000000000001",
            kind,
            std::vector<SwingModel::NormalizedPoint>(static_cast<std::size_t>(points),
                                                     SwingModel::NormalizedPoint{0.5, 0.5}),
            SwingModel::Annotation::Style::defaultStyle(),
            SwingModel::Annotation::Binding::range(0, 99),
            std::nullopt,
            kind == K::text ? std::optional<std::string>("Label") : std::nullopt,
            kind == K::pinnedStill ? std::optional<std::int64_t>(40) : std::nullopt,
            kind == K::pinnedStill ? 0.4 : 1.0};
}

/// An angle with one point short, as a swing's drawing.
inline SwingModel::AnnotationDocument angleWithTwoPoints()
{
    // An angle takes three points, as in the accepted drawings; with two, the refusal names both
    // numbers.
    return {1, {drawing(SwingModel::Annotation::Kind::angle, 2)}};
}

/// Each case changes one row of `soundRows()`.
inline std::vector<Case> cases()
{
    // Frames are numbered from 0, so the last one allowed is `frames` - 1, and a last frame equal
    // to `frames` is already one too far.
    constexpr auto frames = SwingModel::RowCheck::maximumFrameCount;
    // The sentences are compared whole, so a change of wording in the row check has to be repeated
    // here. Those used by several cases are named once.
    const std::string farRange = "A swing row has frames beyond the end of any recording.";
    const std::string before = "A swing row has a first frame before the start of its recording.";
    const std::string backwards = "A swing row has a last frame before its first frame.";
    const std::string impact = "A swing row has an impact frame outside the swing.";
    const std::string media = "A swing row has a media path outside its own media folder.";
    const std::string marker = "A marker row has a frame outside what any swing can hold.";
    const std::string shaft = "A shaft placement row has a frame outside what any swing can hold.";
    // Begins with a space because the kind of row is put in front: "A session" + counter gives "A
    // session row has a revision counter out of range."
    const std::string counter = " row has a revision counter out of range.";
    const std::string deviceRefusal = "The library's device identifier, with which its edits are "
                                      "stamped, is not a UUID.";
    // Clears the impact as well. The sound impact at 40 would lie outside a short range such as -1
    // to 10, and the case would then break two rules instead of one.
    auto range = [](std::int64_t start, std::int64_t end) {
        // Captures by value, since the function returned outlives the parameters it uses.
        return [=](Rows& r) {
            r.swing.sourceStartFrame = start;
            r.swing.sourceEndFrame = end;
            r.swing.impactDetectedFrame = std::nullopt;
        };
    };
    // Moves the shaft and renews its identifier, which contains the frame; changing the frame
    // alone would leave the two in disagreement.
    auto shaftAt = [](std::int64_t frame) {
        return [=](Rows& r) {
            r.shaft.placement.frame = frame;
            r.shaft.id = SwingModel::ShaftPlacementRecord::identity(r.shaft.swingID, frame);
        };
    };
    // Wraps another change and marks rows as deleted after it. Such cases expect the same refusal
    // as for living rows: a deletion does not excuse a bad value.
    auto deleted = [](auto change) {
        return [=](Rows& r) {
            change(r);
            // Reaches the session, the first swing and the marker only. Cases about a deleted
            // shaft or pose track set the deletion themselves.
            r.session.deletedAt = r.swing.deletedAt = r.marker.deletedAt = stamp;
        };
    };
    // Several ranges break more than one rule, and the sentence shows which is told first. From
    // the smallest to the largest frame, the early start is named and not the far end; from the
    // largest to the smallest, the reversed order is named, though the start is also past any
    // recording.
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
        {"a swing's revision counter one past the largest a library holds",
         [](Rows& r) {
             // The largest counter itself is accepted, so this is the first one refused. The sum
             // needs a limit below the largest 64-bit integer, or it would overflow.
             r.swing.revision->counter = SwingModel::RowCheck::maximumRevisionCounter + 1;
         },
         "A swing" + counter},
        {"a shaft's revision counter the largest integer",
         [](Rows& r) { r.shaft.revision->counter = max; }, "A shaft placement" + counter},
        {"a marker's revision counter without its device", [](Rows&) {},
         "A marker row has a revision counter without a revision device.",
         "UPDATE marker SET revision_device = NULL"},
        {"a deleted swing's revision counter the largest integer without its device",
         deleted([](Rows&) {}), "A swing row has a revision counter without a revision device.",
         "UPDATE swing SET revision_counter = 9223372036854775807, revision_device = NULL "
         "WHERE id = '" +
             swingID + "'"},
        {"a session's revision device without its counter", [](Rows&) {},
         "A session row has a revision device without a revision counter.",
         "UPDATE session SET revision_counter = NULL"},
        {"a swing with an angle of two points",
         [](Rows& r) { r.swing.annotations = angleWithTwoPoints(); },
         "A swing row has a drawing this library cannot keep. This angle needs 3 points but "
         "has 2."},
        {"a deleted swing with an angle of two points",
         deleted([](Rows& r) { r.swing.annotations = angleWithTwoPoints(); }),
         "A swing row has a drawing this library cannot keep. This angle needs 3 points but "
         "has 2."},
        {"a device identifier that is not a UUID", [](Rows&) {}, deviceRefusal,
         "INSERT OR REPLACE INTO library_metadata (key, value) VALUES ('device_id', "
         "'not-a-uuid')"},
        {"a device identifier in lower case", [](Rows&) {}, deviceRefusal,
         "INSERT OR REPLACE INTO library_metadata (key, value) VALUES ('device_id', "
         "'de000000-0000-4000-8000-0000000000de')"},
        {"text as a swing's first frame", [](Rows&) {},
         "A swing row's first frame is not a whole number.",
         "UPDATE swing SET source_start_frame = 'early'"},
        {"a fraction as a deleted marker's frame", deleted([](Rows&) {}),
         "A marker row's frame is not a whole number.", "UPDATE marker SET frame = 2.5"},
        {"bytes as a session's title", [](Rows&) {}, "A session row's title is not text.",
         "UPDATE session SET title = x'00ff'"},
        {"text as a shaft's grip", [](Rows&) {}, "A shaft placement row's grip is not a number.",
         "UPDATE shaft_placement SET grip_x = 'left'"},
        {"a fraction as a revision counter", [](Rows&) {},
         "A swing row's revision counter is not a whole number.",
         "UPDATE swing SET revision_counter = 2.5"},
        {"text as a swing's inferred-impact mark", [](Rows&) {},
         "A swing row's inferred-impact mark is not yes or no.",
         "UPDATE swing SET impact_is_inferred = 'yes'"},
        {"text as a swing's drawing format version", [](Rows&) {},
         "A swing row's drawing format version is not a whole number.",
         "UPDATE swing SET annotations_schema_version = 'one'"},

        // Text that is text, numbers that are numbers, sizes a sync carries.
        {"a session title that is not UTF-8", [](Rows& r) { r.session.title = "R\xFFnge"; },
         "A session row's title is not valid text."},
        {"a deleted marker's name that is not UTF-8", deleted([](Rows& r) {
             // The bytes C0 AF never occur in valid UTF-8. The literal is split because a hex
             // escape takes in every hex digit that follows: unsplit, the "c" of "ct" would become
             // part of the escape.
             r.marker.label = "Imp\xC0\xAF"
                              "ct";
         }),
         "A marker row's name is not valid text."},
        {"a shaft's grip of +Infinity",
         [](Rows& r) { r.shaft.placement.grip.x = std::numeric_limits<double>::infinity(); },
         "A shaft placement row's grip is not a finite number."},
        {"a deleted shaft's club head of -Infinity",
         [](Rows& r) {
             // The infinity sits in y here and in x for the grip above; either coordinate is
             // enough to earn the sentence for its point.
             r.shaft.placement.head.y = -std::numeric_limits<double>::infinity();
             // Set by hand, as `deleted` does not mark the shaft.
             r.shaft.deletedAt = stamp;
         },
         "A shaft placement row's club head is not a finite number."},
        {"a stored grip of +Infinity", [](Rows&) {},
         "A shaft placement row's grip is not a finite number.",
         "UPDATE shaft_placement SET grip_y = 9e999"},
        {"a deleted session whose notes are larger than a sync carries", deleted([](Rows& r) {
             // The notes alone take up the whole allowance for a row, so the keys and other fields
             // push its JSON form past the limit. The sentence names the notes because they are
             // the largest field.
             r.session.notes = std::string(SwingModel::RowCheck::maximumRowBytes, 'n');
         }),
         "A session row's notes are larger than a sync can carry."},
        {"a shaft's club head at 1e308", [](Rows& r) { r.shaft.placement.head.x = 1e308; },
         "A shaft placement row has a club head too far outside the picture."},
        {"a shaft's grip just past reach",
         [](Rows& r) { r.shaft.placement.grip.y = -SwingModel::farthestPosition - 0.001; },
         "A shaft placement row has a grip too far outside the picture."},
        {"a drawing's point at 1e308",
         [](Rows& r) {
             // A line with its right number of points, so that only the position can be at fault.
             auto line = drawing(SwingModel::Annotation::Kind::line, 2);
             // A huge but finite number: it passes as a number and is refused for lying too far
             // from the picture, unlike the infinities above.
             line.points[1].x = 1e308;
             r.swing.annotations = {1, {line}};
         },
         "A swing row has a drawing this library cannot keep. This line has a point too far "
         "outside the picture."},
        {"a title missing", [](Rows&) {}, "A session row's title is missing.",
         "PRAGMA writable_schema = ON; "
         "UPDATE sqlite_schema SET sql = replace(sql, '\"title\" TEXT NOT NULL', "
         "'\"title\" TEXT') WHERE name = 'session'; PRAGMA writable_schema = RESET; "
         "UPDATE session SET title = NULL; PRAGMA writable_schema = ON; "
         "UPDATE sqlite_schema SET sql = replace(sql, '\"title\" TEXT', "
         "'\"title\" TEXT NOT NULL') WHERE name = 'session'; PRAGMA writable_schema = RESET"},

        // Pose tracks: only an archive brings them.
        {"bytes as a pose track's model", [](Rows&) {},
         "A pose track row's pose model is not text.",
         "UPDATE pose_track SET model_identifier = x'6d6f76'"},
        {"bytes as a pose track's count", [](Rows&) {},
         "A pose track row's count of frames with a body is not a whole number.",
         "UPDATE pose_track SET detected_frame_count = x'01'"},
        {"text as a deleted pose track's count", [](Rows&) {},
         "A pose track row's count of frames with a body is not a whole number.",
         "UPDATE pose_track SET detected_frame_count = 'one', deleted_at = '" + stamp + "'"},
        {"a fraction as a pose track's count", [](Rows&) {},
         "A pose track row's count of frames with a body is not a whole number.",
         "UPDATE pose_track SET detected_frame_count = 1.5"},
        {"bytes as a pose track's poses", [](Rows&) {}, "A pose track row's poses are not text.",
         "UPDATE pose_track SET frames_json = x'5b5d'"},
        {"a pose track's count below zero", [](Rows& r) { r.pose.detectedFrameCount = -1; },
         "A pose track row's count of frames with a body is out of range."},
        {"a pose track's model that is not UTF-8",
         [](Rows& r) { r.pose.modelIdentifier = "movenet\xFF"; },
         "A pose track row's pose model is not valid text."},
        {"a pose track's poses that are not JSON", [](Rows& r) { r.pose.framesJson = "[{"; },
         "A pose track row has poses the library cannot read."},
        {"a pose track larger than a library keeps",
         [](Rows& r) {
             // Spaces between brackets are a valid, empty JSON list, so size is the only thing
             // wrong. With the two brackets, the text is two bytes over the limit.
             r.pose.framesJson =
                 "[" + std::string(SwingModel::RowCheck::maximumPoseTrackBytes, ' ') + "]";
         },
         "A pose track row's poses are larger than a library keeps."},
        {"a deleted pose track's poses of the wrong shape",
         [](Rows& r) {
             // This is sound JSON, but a single object where a list of frames is expected, so it
             // fails on its shape and not on its syntax.
             r.pose.framesJson = R"({"frame":0})";
             r.pose.deletedAt = stamp;
         },
         "A pose track row has poses the library cannot read."},
        {"a pose track's joint at 1e308", [](Rows& r) { r.pose.framesJson = poseFrames("1e308"); },
         "A pose track row has a pose with a joint too far outside the picture."},
        {"a pose track's frame at the largest integer",
         [](Rows& r) { r.pose.framesJson = R"([{"frame":9223372036854775807,"joints":[]}])"; },
         "A pose track row has a pose on a frame outside what any swing can hold."},
    };
}

/// Rows at the edges of what a library holds: every door takes them, and a library that holds
/// them goes on to edit, sync, export and import. `refusal` is empty.
inline std::vector<Case> accepted()
{
    // Turns a count into a frame number: with frames numbered from 0, the last one is the count
    // less one.
    constexpr auto last = SwingModel::RowCheck::maximumFrameCount - 1;
    constexpr auto largest = SwingModel::RowCheck::maximumRevisionCounter;
    return {
        {"the sound rows", [](Rows&) {}, ""},
        {"a swing of every frame a recording holds",
         [](Rows& r) {
             // From 0 to `last`, both included, is exactly the largest number of frames. The sound
             // impact at 40 still lies inside and can stay.
             r.swing.sourceStartFrame = 0;
             r.swing.sourceEndFrame = last;
         },
         ""},
        {"a one-frame swing at the last frame",
         [](Rows& r) {
             // First and last frame are equal because both ends belong to the swing: that makes
             // one frame, not none.
             r.swing.sourceStartFrame = r.swing.sourceEndFrame = last;
             // The only frame a one-frame swing has is 0; the impact at 40 from the sound rows
             // would be refused.
             r.swing.impactDetectedFrame = 0;
         },
         ""},
        {"an impact on the swing's last frame", [](Rows& r) { r.swing.impactDetectedFrame = 99; },
         ""},
        {"no impact, proxy or filmstrip",
         [](Rows& r) {
             // The three are absent in different ways: the impact and the filmstrip are unset,
             // while the proxy is an empty path. An empty path is not held to the rule that media
             // lies in the swing's own folder.
             r.swing.impactDetectedFrame = std::nullopt;
             r.swing.proxyPath = "";
             r.swing.filmstripPath = std::nullopt;
         },
         ""},
        {"a marker and a shaft at the last frame",
         [](Rows& r) {
             // The swing itself has only 100 frames, yet this is accepted: a marker's frame is
             // measured against what any swing could hold, not against its own swing.
             r.marker.frame = last;
             r.shaft.placement.frame = last;
             // Renewed along with the frame, since the identifier is derived from it.
             r.shaft.id = SwingModel::ShaftPlacementRecord::identity(r.shaft.swingID, last);
         },
         ""},
        {"a counter far above any library's on a deleted row",
         [](Rows& r) {
             // Half of the largest leaves room for a library to go on counting from here, which
             // the largest itself would not.
             r.marker.revision->counter = largest / 2;
             r.marker.deletedAt = stamp;
         },
         ""},
        {"frames a tick and a half long, over a finer time scale, and whole ticks as stored before",
         [](Rows& r) {
             // At 90000 ticks a second, 3003/180000 of a second is 1501.5 ticks, which only the
             // doubled scale can write in whole numbers. The other swing keeps a length of whole
             // ticks, 1502, at the plain scale, so both forms appear in one set of rows.
             r.swing.frameDuration = *SwingModel::FrameDuration::make(3003, 180000);
             r.otherSwing.frameDuration = *SwingModel::FrameDuration::make(1502, 90000);
             // The sound session has no fingerprint, so this also covers a row with that optional
             // part filled. Its frame length, 5/1200 of a second, is deliberately left as written
             // and equals 1/240.
             r.session.sourceFingerprint =
                 SwingModel::SourceFingerprint{9172, 207, *SwingModel::FrameDuration::make(5, 1200),
                                               *SwingModel::DisplaySize::make(64, 32)};
         },
         ""},
        {"rows without revisions",
         [](Rows& r) {
             // The assignment runs from right to left and clears four rows. The other swing keeps
             // its revision, so rows with and without one are mixed.
             r.session.revision = r.swing.revision = r.marker.revision = r.shaft.revision =
                 std::nullopt;
         },
         ""},
        {"positions at the edges of reach",
         [](Rows& r) {
             // The picture runs from 0 to 1, and the reach is measured outwards from its edges.
             // Positions therefore go from -far to 1 + far, not from -far to far.
             constexpr auto far = SwingModel::farthestPosition;
             // Grip and head take opposite corners, so each of them meets the lower limit in one
             // coordinate and the upper limit in the other.
             r.shaft.placement.grip = {-far, 1 + far};
             r.shaft.placement.head = {1 + far, -far};
             auto line = drawing(SwingModel::Annotation::Kind::line, 2);
             // The same limits hold for a drawing's points; here each point takes one limit in
             // both coordinates.
             line.points = {{-far, -far}, {1 + far, 1 + far}};
             r.swing.annotations = {1, {line}};
             // Written out as text because it is pasted into JSON, so it does not follow if the
             // reach is changed.
             r.pose.framesJson = poseFrames("1025");
         },
         ""},
        {"texts of every kind of character",
         [](Rows& r) {
             // Mixes characters of two, three and four UTF-8 bytes with control characters: the
             // check refuses text that is not UTF-8, not text that is unusual.
             r.session.title = "Range \u00E9\u65E5\U0001F3CC\t\x01\x7F";
             r.session.notes = std::string(100000, '\x01') + "\u2014 \"quoted\" \\";
             // The emoji is followed by a variation selector, so one visible sign is made of two
             // code points.
             r.marker.label = "\U0001F3CC\uFE0F Top";
             auto label = drawing(SwingModel::Annotation::Kind::text, 1);
             // U+10000 is the first character beyond 16 bits, and needs a surrogate pair wherever
             // text is held or escaped as UTF-16.
             label.text = "\u00C0 \U00010000";
             r.swing.annotations = {1, {label}};
         },
         ""},
        {"a pose track with no frames",
         [](Rows& r) {
             // An empty list is a readable pose track, unlike the broken or misshapen texts among
             // the refused cases.
             r.pose.framesJson = "[]";
             // Lowered from the sound rows' 1, since no frame is left that could hold a body; zero
             // is the lowest count taken.
             r.pose.detectedFrameCount = 0;
         },
         ""},
        {"every kind of drawing, each with its own number of points",
         [](Rows& r) {
             using K = SwingModel::Annotation::Kind;
             // Each kind appears once, so the identifiers made from the kinds do not clash. The
             // counts run from none for a pinned still to 4096 for a freehand line, and the angle
             // with 3 points is the counterpart of the one refused with 2.
             r.swing.annotations = {
                 1,
                 {drawing(K::line, 2), drawing(K::angle, 3), drawing(K::circle, 2),
                  drawing(K::rect, 2), drawing(K::freehand, 4096), drawing(K::text, 1),
                  drawing(K::planeLine, 2), drawing(K::guide, 1), drawing(K::pinnedStill, 0)}};
         },
         ""},
    };
}

} // namespace RowExtremes
