#pragma once

#include "SwingModel/AnnotationDocument.h"
#include "SwingModel/Club.h"
#include "SwingModel/CoachingReport.h"
#include "SwingModel/CodingDeclarations.h"
#include "SwingModel/ColorInfo.h"
#include "SwingModel/DisplaySize.h"
#include "SwingModel/FrameDuration.h"
#include "SwingModel/Revision.h"
#include "SwingModel/Saturating.h"
#include "SwingModel/ShotData.h"
#include "SwingModel/SimProfile.h"
#include "SwingModel/SourceFingerprint.h"
#include "SwingModel/SyncableRecord.h"
#include "SwingModel/ViewAngle.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The library's records. They check nothing and never read a clock: whoever creates or saves
// one fills in identifiers, times (stored-time text) and revisions. Each constructor takes
// every field but `revision`, which starts absent until the first save stamps one.

namespace SwingModel {

/// One imported recording.
struct SessionRecord {
    /// A UUID text.
    std::string id;
    std::optional<Revision> revision;
    std::string title;
    /// Empty when there are none.
    std::string notes;
    /// The library labels a session by this, else by `createdAt`.
    std::optional<std::string> capturedAt;
    /// The recording the session was imported from.
    std::string sourceVideoPath;
    /// Base64 text of a bookmark to the source video, when one could be made.
    std::optional<std::string> sourceBookmark;
    std::optional<SourceFingerprint> sourceFingerprint;
    /// Frames added to each swing's detected impact when its "Impact" marker is placed.
    std::optional<std::int64_t> impactOffsetFrames;
    std::optional<SimProfile> simProfile;
    std::optional<CoachingReport> coaching;
    std::string createdAt;
    std::string updatedAt;
    std::optional<std::string> deletedAt;

    SessionRecord(std::string id, std::string title, std::string notes,
                  std::optional<std::string> capturedAt, std::string sourceVideoPath,
                  std::optional<std::string> sourceBookmark,
                  std::optional<SourceFingerprint> sourceFingerprint,
                  std::optional<std::int64_t> impactOffsetFrames,
                  std::optional<SimProfile> simProfile, std::optional<CoachingReport> coaching,
                  std::string createdAt, std::string updatedAt,
                  std::optional<std::string> deletedAt);

    bool operator==(const SessionRecord&) const = default;
};

/// One swing cut from a session's recording.
struct SwingRecord {
    /// A UUID text; also the name of the swing's media folder.
    std::string id;
    std::optional<Revision> revision;
    std::string sessionID;
    /// Place in the session, counted from 0.
    std::int64_t ordinal;
    ViewAngle view;
    /// First and last frame (inclusive) in the source video.
    std::int64_t sourceStartFrame;
    std::int64_t sourceEndFrame;
    FrameDuration frameDuration;
    DisplaySize displaySize;
    /// The display transform a, b, c, d, tx, ty; the identity is 1, 0, 0, 1, 0, 0. Not checked
    /// to hold six numbers.
    std::vector<double> preferredTransform;
    ColorInfo color;
    bool hasAudio;
    /// Relative to the library root.
    std::string proxyPath;
    std::optional<std::string> filmstripPath;
    AnnotationDocument annotations;
    /// Counted from the swing's first frame.
    std::optional<std::int64_t> impactDetectedFrame;
    std::optional<bool> impactSoundsLikeContact;
    std::optional<bool> impactIsInferred;
    std::optional<Club> club;
    std::optional<ShotData> shotData;
    std::optional<CoachingReport> coaching;
    std::string createdAt;
    std::string updatedAt;
    std::optional<std::string> deletedAt;

    SwingRecord(std::string id, std::string sessionID, std::int64_t ordinal, ViewAngle view,
                std::int64_t sourceStartFrame, std::int64_t sourceEndFrame,
                FrameDuration frameDuration, DisplaySize displaySize,
                std::vector<double> preferredTransform, ColorInfo color, bool hasAudio,
                std::string proxyPath, std::optional<std::string> filmstripPath,
                AnnotationDocument annotations, std::optional<std::int64_t> impactDetectedFrame,
                std::optional<bool> impactSoundsLikeContact, std::optional<bool> impactIsInferred,
                std::optional<Club> club, std::optional<ShotData> shotData,
                std::optional<CoachingReport> coaching, std::string createdAt,
                std::string updatedAt, std::optional<std::string> deletedAt);

    /// `sourceEndFrame` - `sourceStartFrame` + 1; 0 or negative for a record whose end lies
    /// before its start. Frames from a damaged or hostile record can lie anywhere in the 64-bit
    /// range, so a count beyond it stops at its ends.
    std::int64_t frameCount() const
    {
        return Saturating::add(Saturating::subtract(sourceEndFrame, sourceStartFrame), 1);
    }

    bool operator==(const SwingRecord&) const = default;
};

/// A labelled frame of a swing; the marker labelled "Impact" is the swing's impact frame.
struct MarkerRecord {
    std::string id;
    std::optional<Revision> revision;
    std::string swingID;
    /// Counted from the swing's first frame.
    std::int64_t frame;
    std::string label;
    std::string createdAt;
    std::string updatedAt;
    std::optional<std::string> deletedAt;

    MarkerRecord(std::string id, std::string swingID, std::int64_t frame, std::string label,
                 std::string createdAt, std::string updatedAt,
                 std::optional<std::string> deletedAt);

    bool operator==(const MarkerRecord&) const = default;
};

static_assert(Syncable<SessionRecord> && SyncableRecord<SessionRecord>);
static_assert(Syncable<SwingRecord> && SyncableRecord<SwingRecord>);
static_assert(Syncable<MarkerRecord> && SyncableRecord<MarkerRecord>);

template <> struct Coding<SessionRecord> {
    static Json encode(const SessionRecord& r);
    static SessionRecord decode(const Decoder& d);
};

template <> struct Coding<SwingRecord> {
    static Json encode(const SwingRecord& r);
    static SwingRecord decode(const Decoder& d);
};

template <> struct Coding<MarkerRecord> {
    static Json encode(const MarkerRecord& r);
    static MarkerRecord decode(const Decoder& d);
};

} // namespace SwingModel
