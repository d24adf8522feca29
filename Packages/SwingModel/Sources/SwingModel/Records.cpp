/*
 * Builds the three library records and carries them to and from JSON. Each constructor takes its
 * arguments by value and moves them into the fields, leaving `revision` absent; each decoder
 * gathers the stored values in locals, calls that constructor and then puts the revision back. The
 * encoder and decoder of a record agree on the key names and on which keys may be absent. A new
 * field therefore has to go into the struct, the constructor, the encoder and the decoder
 * together.
 */
#include "SwingModel/Records.h"
#include "SwingModel/JsonCoding.h"

namespace SwingModel {

// Inside the initialisers a bare name such as `title` means the parameter, not the field, and a
// moved parameter has no dependable content afterwards, so code added to the body would need
// `this->title`. The first three arguments are all plain strings, as are `createdAt` and
// `updatedAt`; the compiler accepts them swapped.
SessionRecord::SessionRecord(std::string id, std::string title, std::string notes,
                             std::optional<std::string> capturedAt, std::string sourceVideoPath,
                             std::optional<std::string> sourceBookmark,
                             std::optional<SourceFingerprint> sourceFingerprint,
                             std::optional<std::int64_t> impactOffsetFrames,
                             std::optional<SimProfile> simProfile,
                             std::optional<CoachingReport> coaching, std::string createdAt,
                             std::string updatedAt, std::optional<std::string> deletedAt)
    : id(std::move(id)), title(std::move(title)), notes(std::move(notes)),
      capturedAt(std::move(capturedAt)), sourceVideoPath(std::move(sourceVideoPath)),
      sourceBookmark(std::move(sourceBookmark)), sourceFingerprint(std::move(sourceFingerprint)),
      impactOffsetFrames(impactOffsetFrames), simProfile(std::move(simProfile)),
      coaching(std::move(coaching)), createdAt(std::move(createdAt)),
      updatedAt(std::move(updatedAt)), deletedAt(std::move(deletedAt))
{
}

// Works like the session's constructor. `ordinal`, `sourceStartFrame` and `sourceEndFrame` share
// one type and the two optional booleans another, so swapped arguments compile without complaint.
// Integers and booleans are simply copied, as moving them would gain nothing.
SwingRecord::SwingRecord(
    std::string id, std::string sessionID, std::int64_t ordinal, ViewAngle view,
    std::int64_t sourceStartFrame, std::int64_t sourceEndFrame, FrameDuration frameDuration,
    DisplaySize displaySize, std::vector<double> preferredTransform, ColorInfo color, bool hasAudio,
    std::string proxyPath, std::optional<std::string> filmstripPath, AnnotationDocument annotations,
    std::optional<std::int64_t> impactDetectedFrame, std::optional<bool> impactSoundsLikeContact,
    std::optional<bool> impactIsInferred, std::optional<Club> club,
    std::optional<ShotData> shotData, std::optional<CoachingReport> coaching, std::string createdAt,
    std::string updatedAt, std::optional<std::string> deletedAt)
    : id(std::move(id)), sessionID(std::move(sessionID)), ordinal(ordinal), view(view),
      sourceStartFrame(sourceStartFrame), sourceEndFrame(sourceEndFrame),
      frameDuration(frameDuration), displaySize(displaySize),
      preferredTransform(std::move(preferredTransform)), color(std::move(color)),
      hasAudio(hasAudio), proxyPath(std::move(proxyPath)), filmstripPath(std::move(filmstripPath)),
      annotations(std::move(annotations)), impactDetectedFrame(impactDetectedFrame),
      impactSoundsLikeContact(impactSoundsLikeContact), impactIsInferred(impactIsInferred),
      club(club), shotData(std::move(shotData)), coaching(std::move(coaching)),
      createdAt(std::move(createdAt)), updatedAt(std::move(updatedAt)),
      deletedAt(std::move(deletedAt))
{
}

// `frame` is taken as given: the marker knows its swing only by `swingID`, so there is no length
// here to compare it with.
MarkerRecord::MarkerRecord(std::string id, std::string swingID, std::int64_t frame,
                           std::string label, std::string createdAt, std::string updatedAt,
                           std::optional<std::string> deletedAt)
    : id(std::move(id)), swingID(std::move(swingID)), frame(frame), label(std::move(label)),
      createdAt(std::move(createdAt)), updatedAt(std::move(updatedAt)),
      deletedAt(std::move(deletedAt))
{
}

// Decoding reads the keys in field order, so a record with several faults reports the first.

Json Coding<SessionRecord>::encode(const SessionRecord& r)
{
    // The keys written with `optional` are the ones `decode` reads with `decodeIfPresent`; those
    // written with `field` are read there with `decode`. Change both sides together when a field
    // becomes optional or required.
    return ObjectEncoder()
        .field("id", r.id)
        .optional("revision", r.revision)
        .field("title", r.title)
        .field("notes", r.notes)
        .optional("capturedAt", r.capturedAt)
        .field("sourceVideoPath", r.sourceVideoPath)
        .optional("sourceBookmark", r.sourceBookmark)
        .optional("sourceFingerprint", r.sourceFingerprint)
        .optional("impactOffsetFrames", r.impactOffsetFrames)
        .optional("simProfile", r.simProfile)
        .optional("coaching", r.coaching)
        .field("createdAt", r.createdAt)
        .field("updatedAt", r.updatedAt)
        .optional("deletedAt", r.deletedAt)
        .done();
}

SessionRecord Coding<SessionRecord>::decode(const Decoder& d)
{
    // Each key gets a statement of its own because C++ does not fix the order in which constructor
    // arguments in parentheses are evaluated. Read inside the call, a bad `createdAt` could be
    // reported before a bad `title`.
    auto id = d.decode<std::string>("id");
    // Read in second place although it is stored in the record last, to keep its turn in the order
    // of faults.
    auto revision = d.decodeIfPresent<Revision>("revision");
    auto title = d.decode<std::string>("title");
    // Required even though it may be empty: a session without notes holds an empty text, not an
    // absent one.
    auto notes = d.decode<std::string>("notes");
    auto capturedAt = d.decodeIfPresent<std::string>("capturedAt");
    auto sourceVideoPath = d.decode<std::string>("sourceVideoPath");
    auto sourceBookmark = d.decodeIfPresent<std::string>("sourceBookmark");
    auto sourceFingerprint = d.decodeIfPresent<SourceFingerprint>("sourceFingerprint");
    auto impactOffsetFrames = d.decodeIfPresent<std::int64_t>("impactOffsetFrames");
    auto simProfile = d.decodeIfPresent<SimProfile>("simProfile");
    auto coaching = d.decodeIfPresent<CoachingReport>("coaching");
    auto createdAt = d.decode<std::string>("createdAt");
    auto updatedAt = d.decode<std::string>("updatedAt");
    // Only `deletedAt` is read inside the call. It is the last key and the other arguments merely
    // hand over locals, so its turn still comes after all the rest.
    SessionRecord r(std::move(id), std::move(title), std::move(notes), std::move(capturedAt),
                    std::move(sourceVideoPath), std::move(sourceBookmark),
                    std::move(sourceFingerprint), impactOffsetFrames, std::move(simProfile),
                    std::move(coaching), std::move(createdAt), std::move(updatedAt),
                    d.decodeIfPresent<std::string>("deletedAt"));
    // The constructor has no parameter for the revision. Without this line a loaded session would
    // look as if it had never been saved and would differ from the one encoded.
    r.revision = std::move(revision);
    return r;
}

Json Coding<SwingRecord>::encode(const SwingRecord& r)
{
    // The same pairing of `optional` with `decodeIfPresent` holds for swings.
    return ObjectEncoder()
        .field("id", r.id)
        .optional("revision", r.revision)
        .field("sessionID", r.sessionID)
        .field("ordinal", r.ordinal)
        .field("view", r.view)
        .field("sourceStartFrame", r.sourceStartFrame)
        .field("sourceEndFrame", r.sourceEndFrame)
        .field("frameDuration", r.frameDuration)
        .field("displaySize", r.displaySize)
        .field("preferredTransform", r.preferredTransform)
        .field("color", r.color)
        .field("hasAudio", r.hasAudio)
        .field("proxyPath", r.proxyPath)
        .optional("filmstripPath", r.filmstripPath)
        .field("annotations", r.annotations)
        .optional("impactDetectedFrame", r.impactDetectedFrame)
        .optional("impactSoundsLikeContact", r.impactSoundsLikeContact)
        .optional("impactIsInferred", r.impactIsInferred)
        .optional("club", r.club)
        .optional("shotData", r.shotData)
        .optional("coaching", r.coaching)
        .field("createdAt", r.createdAt)
        .field("updatedAt", r.updatedAt)
        .optional("deletedAt", r.deletedAt)
        .done();
}

SwingRecord Coding<SwingRecord>::decode(const Decoder& d)
{
    auto id = d.decode<std::string>("id");
    auto revision = d.decodeIfPresent<Revision>("revision");
    auto sessionID = d.decode<std::string>("sessionID");
    auto ordinal = d.decode<std::int64_t>("ordinal");
    auto view = d.decode<ViewAngle>("view");
    // The two frames are not compared here: a record with start 120 and end 118 is built all the
    // same, and its `frameCount()` is then -1.
    auto sourceStartFrame = d.decode<std::int64_t>("sourceStartFrame");
    auto sourceEndFrame = d.decode<std::int64_t>("sourceEndFrame");
    auto frameDuration = d.decode<FrameDuration>("frameDuration");
    auto displaySize = d.decode<DisplaySize>("displaySize");
    // Takes as many numbers as the array holds, so code that indexes the transform must check its
    // length first.
    auto preferredTransform = d.decode<std::vector<double>>("preferredTransform");
    auto color = d.decode<ColorInfo>("color");
    auto hasAudio = d.decode<bool>("hasAudio");
    auto proxyPath = d.decode<std::string>("proxyPath");
    auto filmstripPath = d.decodeIfPresent<std::string>("filmstripPath");
    auto annotations = d.decode<AnnotationDocument>("annotations");
    auto impactDetectedFrame = d.decodeIfPresent<std::int64_t>("impactDetectedFrame");
    // Kept as an optional so that an absent answer stays distinct from a stored false; the same
    // goes for `impactIsInferred`.
    auto impactSoundsLikeContact = d.decodeIfPresent<bool>("impactSoundsLikeContact");
    auto impactIsInferred = d.decodeIfPresent<bool>("impactIsInferred");
    auto club = d.decodeIfPresent<Club>("club");
    auto shotData = d.decodeIfPresent<ShotData>("shotData");
    auto coaching = d.decodeIfPresent<CoachingReport>("coaching");
    auto createdAt = d.decode<std::string>("createdAt");
    auto updatedAt = d.decode<std::string>("updatedAt");
    // The arguments follow the constructor's order, which is the key order without `revision`. The
    // moved locals must not be used after this call.
    SwingRecord r(
        std::move(id), std::move(sessionID), ordinal, view, sourceStartFrame, sourceEndFrame,
        frameDuration, displaySize, std::move(preferredTransform), std::move(color), hasAudio,
        std::move(proxyPath), std::move(filmstripPath), std::move(annotations), impactDetectedFrame,
        impactSoundsLikeContact, impactIsInferred, club, std::move(shotData), std::move(coaching),
        std::move(createdAt), std::move(updatedAt), d.decodeIfPresent<std::string>("deletedAt"));
    // Set afterwards for the same reason as in a session.
    r.revision = std::move(revision);
    return r;
}

Json Coding<MarkerRecord>::encode(const MarkerRecord& r)
{
    // Only the revision and the deletion time of a marker may be absent.
    return ObjectEncoder()
        .field("id", r.id)
        .optional("revision", r.revision)
        .field("swingID", r.swingID)
        .field("frame", r.frame)
        .field("label", r.label)
        .field("createdAt", r.createdAt)
        .field("updatedAt", r.updatedAt)
        .optional("deletedAt", r.deletedAt)
        .done();
}

MarkerRecord Coding<MarkerRecord>::decode(const Decoder& d)
{
    auto id = d.decode<std::string>("id");
    auto revision = d.decodeIfPresent<Revision>("revision");
    auto swingID = d.decode<std::string>("swingID");
    auto frame = d.decode<std::int64_t>("frame");
    // Any text is accepted, including an empty one.
    auto label = d.decode<std::string>("label");
    auto createdAt = d.decode<std::string>("createdAt");
    auto updatedAt = d.decode<std::string>("updatedAt");
    // As in the other decoders, the last key is read within the call, after the locals have been
    // filled.
    MarkerRecord r(std::move(id), std::move(swingID), frame, std::move(label), std::move(createdAt),
                   std::move(updatedAt), d.decodeIfPresent<std::string>("deletedAt"));
    // Restores what the constructor left absent, so that encoding the marker again keeps its
    // revision.
    r.revision = std::move(revision);
    return r;
}

} // namespace SwingModel
