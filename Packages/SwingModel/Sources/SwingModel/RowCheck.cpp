/*
 * Judges rows of five kinds and words the outcome as one sentence, or returns nothing when a row
 * passes. The record overloads of `refusal` work out the revision's problem and hand it to
 * `refusalOf`, which picks `kindOf` and `ownProblem` by the record's type and stops at the first
 * problem. Pose tracks take a path of their own that measures their texts before decoding them. A
 * problem is a fragment that `rowHas` completes, while a flaw in one field goes through
 * `flawRefusal`, which finds the field's everyday name in `fieldName`. The checks run in a fixed
 * order, as later ones lean on what earlier ones established.
 */
#include "SwingModel/RowCheck.h"

#include "SwingModel/JsonCoding.h"
#include "SwingModel/PoseTrack.h"
#include "SwingModel/Uuid.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <type_traits>

namespace SwingModel::RowCheck {

namespace {

using Problem = std::optional<std::string>;

Problem revisionProblem(const std::optional<Revision>& revision)
{
    // A row without a revision passes; only one that is present has to be sound.
    if (!revision)
        return std::nullopt;
    // Both ends are allowed: 1 and `maximumRevisionCounter` pass, 0 does not.
    if (revision->counter < 1 || revision->counter > maximumRevisionCounter)
        return "a revision counter out of range";
    if (!Uuid::isUpperCaseText(revision->device))
        return "a revision device that is not a UUID";
    return std::nullopt;
}

bool isPlainFileName(std::string_view name)
{
    // The limit of 255 counts bytes, not characters, so a name in a non-Latin script reaches it
    // sooner.
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return false;
    // Both separators are refused whatever the platform, since a row may have been written on
    // another one. A NUL would end the name early in a call that takes a C string.
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    return true;
}

// Empty, or "Media/<id>/" followed by one plain file name.
bool isOwnMediaPath(std::string_view path, const std::string& swingID)
{
    if (path.empty())
        return true;
    const std::string folder = "Media/" + swingID + "/";
    // For swing X, "Media/X/a.mov" passes, "Media/X/" fails on an empty name and "Media/X/b/a.mov"
    // on the second slash. The prefix is tested first, so `substr` never starts past the end of
    // the path.
    return path.starts_with(folder) && isPlainFileName(path.substr(folder.size()));
}

// For frames judged without their swing at hand, so the bound is the longest recording rather than
// the swing's own length.
bool isWithinAnySwing(std::int64_t frame)
{
    return frame >= 0 && frame < maximumFrameCount;
}

Problem storedRevisionProblem(const StoredRevision& stored)
{
    if (stored.counter && !stored.device)
        return "a revision counter without a revision device";
    if (stored.device && !stored.counter)
        return "a revision device without a revision counter";
    // Past the two tests above, the columns are both set or both empty, so looking at one is
    // enough and both can be dereferenced below.
    if (!stored.counter)
        return std::nullopt;
    return revisionProblem(Revision{*stored.counter, *stored.device});
}

// The `kindOf` overloads give the templates below the word for a row's kind, chosen at compile
// time from the record's type.
const char* kindOf(const SessionRecord&)
{
    return "session";
}
const char* kindOf(const SwingRecord&)
{
    return "swing";
}
const char* kindOf(const MarkerRecord&)
{
    return "marker";
}
const char* kindOf(const ShaftPlacementRecord&)
{
    return "shaft placement";
}

// A session has no check beyond the shared ones; the overload exists because `refusalOf` calls
// `ownProblem` for each record type.
Problem ownProblem(const SessionRecord&)
{
    return std::nullopt;
}

Problem ownProblem(const SwingRecord& row)
{
    if (!Uuid::isUpperCaseText(row.sessionID))
        return "a session identifier that is not a UUID";
    if (row.sourceStartFrame < 0)
        return "a first frame before the start of its recording";
    if (row.sourceEndFrame < row.sourceStartFrame)
        return "a last frame before its first frame";
    // The first frame is at most the last by now, so bounding the last bounds both.
    if (row.sourceEndFrame >= maximumFrameCount)
        return "frames beyond the end of any recording";
    // The range is sound now, so the count is exact.
    if (row.impactDetectedFrame &&
        (*row.impactDetectedFrame < 0 || *row.impactDetectedFrame >= row.frameCount()))
        return "an impact frame outside the swing";
    // `isOwnMediaPath` builds its folder from `row.id`, which `refusalOf` has already found to be
    // a UUID, so the identifier cannot bring separators of its own. An absent filmstrip passes.
    if (!isOwnMediaPath(row.proxyPath, row.id) ||
        (row.filmstripPath && !isOwnMediaPath(*row.filmstripPath, row.id)))
        return "a media path outside its own media folder";
    // The library stores no drawings beside ones that break its rules: a swing that came with
    // such a drawing could never have another saved.
    try {
        // `validate` reports by throwing. Its message becomes the end of the sentence, and an
        // exception of an unrelated type goes on to the caller.
        row.annotations.validate();
    } catch (const Annotation::ValidationError& e) {
        return std::string("a drawing this library cannot keep. ") + e.what();
    }
    return std::nullopt;
}

Problem ownProblem(const MarkerRecord& row)
{
    if (!Uuid::isUpperCaseText(row.swingID))
        return "a swing identifier that is not a UUID";
    if (!isWithinAnySwing(row.frame))
        return "a frame outside what any swing can hold";
    return std::nullopt;
}

Problem ownProblem(const ShaftPlacementRecord& row)
{
    if (!Uuid::isUpperCaseText(row.swingID))
        return "a swing identifier that is not a UUID";
    // The identifier is worked out again from the swing and frame and compared, so both must agree
    // with it. A mismatch is told before a frame that is out of range.
    if (row.id != ShaftPlacementRecord::identity(row.swingID, row.placement.frame))
        return "an identifier other than its swing and frame";
    if (!isWithinAnySwing(row.placement.frame))
        return "a frame outside what any swing can hold";
    if (!isWithinReach(row.placement.grip))
        return "a grip too far outside the picture";
    if (!isWithinReach(row.placement.head))
        return "a club head too far outside the picture";
    return std::nullopt;
}

// A shaft placement's identifier is its swing's identity on its frame, checked with its own
// fields.
template <class Record> Problem identifierProblem(const Record& row)
{
    // For a shaft placement this test is compiled out and the function finds nothing. Its
    // identifier is then judged in `ownProblem`, after the revision and the JSON form.
    if constexpr (!std::is_same_v<Record, ShaftPlacementRecord>)
        if (!Uuid::isUpperCaseText(row.id))
            return "an identifier that is not a UUID";
    return std::nullopt;
}

std::string rowHas(const std::string& kind, const std::string& problem)
{
    std::string sentence = "A " + kind + " row has " + problem;
    // A problem can end with a validation message that brings its own full stop, which must not be
    // doubled.
    if (!sentence.ends_with('.'))
        sentence += '.';
    return sentence;
}

// The row's JSON form, as a sync offer carries it: every text UTF-8, every number finite, and
// no more bytes than an offer holds. Too large a row is told by its largest field.
template <class Record> std::optional<std::string> travelRefusal(const Record& row)
{
    Json json;
    try {
        json = toJson(row);
    } catch (const EncodingError& e) {
        // The path leads to the value that could not be encoded. A kind other than `invalidText`
        // is told as a number that is not finite.
        return flawRefusal(kindOf(row), describeCodingPath(e.codingPath()),
                           e.kind() == EncodingError::Kind::invalidText ? Flaw::invalidText
                                                                        : Flaw::notFinite);
    }
    // A row of exactly `maximumRowBytes` still passes.
    if (json.dump().size() <= maximumRowBytes)
        return std::nullopt;
    std::string largest;
    std::size_t largestBytes = 0;
    // Only the outermost fields are measured, so a long text deep in the drawings counts towards
    // "annotations". On a tie the field met first is kept.
    for (const auto& [key, value] : json.items()) {
        const auto bytes = value.dump().size();
        if (bytes > largestBytes) {
            largest = key;
            largestBytes = bytes;
        }
    }
    return flawRefusal(kindOf(row), largest, Flaw::tooLarge);
}

// The identifier first, then the revision, then what the row's JSON form carries, then the
// row's own fields; the first problem found is the one told.
template <class Record> std::optional<std::string> refusalOf(const Record& row, Problem revision)
{
    Problem problem = identifierProblem(row);
    // The caller has already worked out the revision's problem, which lets plain and stored rows
    // share this function. It is told only when the identifier is sound.
    if (!problem)
        problem = std::move(revision);
    if (problem)
        return rowHas(kindOf(row), *problem);
    // This is already a whole sentence, unlike the problems on either side of it, so it does not
    // go through `rowHas`.
    if (auto refused = travelRefusal(row))
        return refused;
    if (auto own = ownProblem(row))
        return rowHas(kindOf(row), *own);
    return std::nullopt;
}

bool isUtf8(std::string_view text)
{
    try {
        // `requireUtf8` reports by throwing; here that becomes a plain answer, so the caller can
        // name the field itself.
        detail::requireUtf8(text);
        return true;
    } catch (const EncodingError&) {
        return false;
    }
}

// The pose frames as the library reads them, or the problem with them.
Problem posesProblem(const std::string& json)
{
    std::vector<PoseFrame> frames;
    try {
        // Decoding can fail on syntax, shape or a value, and each standard exception gets the same
        // answer.
        frames = decodeJsonText<std::vector<PoseFrame>>(json);
    } catch (const std::exception&) {
        return "poses the library cannot read";
    }
    // One bad frame or joint refuses the whole track; a track with no frames passes.
    for (const auto& frame : frames) {
        if (!isWithinAnySwing(frame.frame))
            return "a pose on a frame outside what any swing can hold";
        for (const auto& [name, joint] : frame.joints)
            if (!isWithinReach(joint.point))
                return "a pose with a joint too far outside the picture";
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> refusal(const SessionRecord& row)
{
    return refusalOf(row, revisionProblem(row.revision));
}
std::optional<std::string> refusal(const SwingRecord& row)
{
    return refusalOf(row, revisionProblem(row.revision));
}
std::optional<std::string> refusal(const MarkerRecord& row)
{
    return refusalOf(row, revisionProblem(row.revision));
}
std::optional<std::string> refusal(const ShaftPlacementRecord& row)
{
    return refusalOf(row, revisionProblem(row.revision));
}

// The stored overloads judge the two columns rather than `row.revision`. A row with only one
// column set reads as having no revision, which the overloads above would let pass.
std::optional<std::string> refusal(const SessionRecord& row, const StoredRevision& stored)
{
    return refusalOf(row, storedRevisionProblem(stored));
}
std::optional<std::string> refusal(const SwingRecord& row, const StoredRevision& stored)
{
    return refusalOf(row, storedRevisionProblem(stored));
}
std::optional<std::string> refusal(const MarkerRecord& row, const StoredRevision& stored)
{
    return refusalOf(row, storedRevisionProblem(stored));
}
std::optional<std::string> refusal(const ShaftPlacementRecord& row, const StoredRevision& stored)
{
    return refusalOf(row, storedRevisionProblem(stored));
}

std::optional<std::string> refusal(const StoredPoseTrack& row)
{
    const std::string kind = "pose track";
    if (!Uuid::isUpperCaseText(row.id))
        return rowHas(kind, "an identifier that is not a UUID");
    if (!Uuid::isUpperCaseText(row.swingID))
        return rowHas(kind, "a swing identifier that is not a UUID");
    // Pointers spare a copy of texts that can run to many megabytes, and null stands for an absent
    // deletion time. The names are keys of `fieldName`, so "frames" is told as "poses".
    const std::pair<const char*, const std::string*> texts[] = {
        {"modelIdentifier", &row.modelIdentifier},
        {"frames", &row.framesJson},
        {"createdAt", &row.createdAt},
        {"updatedAt", &row.updatedAt},
        {"deletedAt", row.deletedAt ? &*row.deletedAt : nullptr},
    };
    for (const auto& [field, text] : texts)
        if (text && !isUtf8(*text))
            return flawRefusal(kind, field, Flaw::invalidText);
    // The identifiers are UUIDs by now; the rest are told by the largest.
    std::size_t bytes = row.id.size() + row.swingID.size();
    const char* largest = nullptr;
    std::size_t largestBytes = 0;
    for (const auto& [field, text] : texts) {
        if (!text)
            continue;
        bytes += text->size();
        // Testing `largest` for null makes the first text count even when it is empty, so a name
        // is always there for `flawRefusal` below.
        if (!largest || text->size() > largestBytes) {
            largest = field;
            largestBytes = text->size();
        }
    }
    // The total starts at 72, from two identifiers of 36 bytes. This must come before
    // `posesProblem`, so that a document over the limit is never parsed.
    if (bytes > maximumPoseTrackBytes)
        return flawRefusal(kind, largest, Flaw::tooLargeToKeep);
    if (row.detectedFrameCount < 0 || row.detectedFrameCount > maximumFrameCount)
        return flawRefusal(kind, "detectedFrameCount", Flaw::outOfRange);
    if (auto problem = posesProblem(row.framesJson))
        return rowHas(kind, *problem);
    return std::nullopt;
}

namespace {

// What the sentence builders need to know about a field: its everyday name and the grammar that
// goes with it.
struct FieldName {
    std::string name;
    /// The field lies inside a document, which is named.
    bool inside = false;
    // Chooses "are" and "hold" over "is" and "holds".
    bool plural = false;
};

FieldName fieldName(const std::string& field)
{
    // Fields as the golfer knows what they hold.
    static const std::map<std::string, std::string, std::less<>> words = {
        {"id", "identifier"},
        {"revision", "revision"},
        {"revision.counter", "revision counter"},
        {"revision.device", "revision device"},
        {"createdAt", "creation time"},
        {"updatedAt", "time of its last change"},
        {"deletedAt", "deletion time"},
        {"coaching", "coaching report"},
        {"title", "title"},
        {"notes", "notes"},
        {"capturedAt", "capture time"},
        {"sourceVideoPath", "source video"},
        {"sourceBookmark", "source video's bookmark"},
        {"sourceFingerprint", "source video's fingerprint"},
        {"impactOffsetFrames", "impact offset"},
        {"simProfile", "simulator screen layout"},
        {"sessionID", "session"},
        {"ordinal", "place in its session"},
        {"view", "camera view"},
        {"sourceStartFrame", "first frame"},
        {"sourceEndFrame", "last frame"},
        {"frameDuration", "frame rate"},
        {"displaySize", "picture size"},
        {"preferredTransform", "picture orientation"},
        {"color", "colour"},
        {"hasAudio", "sound"},
        {"proxyPath", "movie"},
        {"filmstripPath", "filmstrip"},
        {"annotations", "drawings"},
        {"annotations.schemaVersion", "drawing format version"},
        {"impactDetectedFrame", "impact frame"},
        {"impactSoundsLikeContact", "contact judgement"},
        {"impactIsInferred", "inferred-impact mark"},
        {"club", "club"},
        {"shotData", "shot data"},
        {"swingID", "swing"},
        {"frame", "frame"},
        {"label", "name"},
        {"placement", "placement"},
        {"placement.frame", "frame"},
        {"placement.grip", "grip"},
        {"placement.head", "club head"},
        {"placement.isSuggested", "suggestion mark"},
        {"modelIdentifier", "pose model"},
        {"detectedFrameCount", "count of frames with a body"},
        {"frames", "poses"},
    };
    // The longest known start of the path names the field; below it lies a document's inside.
    std::string_view known = field;
    // The map's `std::less<>` lets it search by view, so shortening the path builds no new
    // strings.
    auto found = words.find(known);
    // Each pass drops the last part of the path: "placement.grip.x" is unknown, "placement.grip"
    // is found and gives "grip". The loop ends at a known start or when no dot is left; a field
    // still unknown is told by its full path.
    while (found == words.end() && known.find('.') != std::string_view::npos) {
        known = known.substr(0, known.rfind('.'));
        found = words.find(known);
    }
    FieldName named;
    named.name = found == words.end() ? field : found->second;
    // A field of a nested value the golfer knows by name (a shaft's grip) is told as that value.
    named.inside = known.size() < field.size() && known.find('.') == std::string_view::npos;
    // Compares the everyday name, not the field's key. A new plural word in the table has to be
    // added here too, or its sentences will say "is".
    named.plural = named.name == "notes" || named.name == "drawings" || named.name == "poses";
    return named;
}

} // namespace

std::string flawRefusal(const std::string& kind, const std::string& field, Flaw flaw)
{
    const auto named = fieldName(field);
    const std::string sentence = "A " + kind + " row's " + named.name;
    const std::string is = named.plural ? " are" : " is";
    const std::string holds = named.plural ? " hold" : " holds";
    // A value missing inside a document means nothing to the golfer, who knows only the document,
    // so the document as a whole is called unreadable.
    if (flaw == Flaw::unreadable || (named.inside && flaw == Flaw::missing))
        return sentence + " cannot be read.";
    // Each flaw has its case and there is no default, which lets a compiler warn when a new one is
    // left out.
    switch (flaw) {
    case Flaw::missing:
        return sentence + is + " missing.";
    case Flaw::invalidText:
        // Bad text inside a swing's annotations gives "A swing row's drawings hold text that is
        // not valid.", which blames the document and not the value within it.
        return sentence +
               (named.inside ? holds + " text that is not valid." : is + " not valid text.");
    case Flaw::notFinite:
        return sentence + (named.inside ? holds + " a number that is not finite."
                                        : is + " not a finite number.");
    case Flaw::outOfRange:
        return sentence +
               (named.inside ? holds + " a number out of range." : is + " out of range.");
    case Flaw::tooLarge:
        return sentence + is + " larger than a sync can carry.";
    case Flaw::tooLargeToKeep:
        return sentence + is + " larger than a library keeps.";
    case Flaw::unreadable:
        break;
    }
    return sentence + " cannot be read.";
}

std::string wrongKindRefusal(const std::string& kind, const std::string& field, ValueKind expected)
{
    const auto named = fieldName(field);
    const std::string sentence = "A " + kind + " row's " + named.name;
    // Neither a value deep in a document nor a document of the wrong kind can be put in the
    // golfer's terms. By contrast, "placement.grip.x" does not count as inside, and gives "A shaft
    // placement row's grip is not a number."
    if (named.inside || expected == ValueKind::document)
        return sentence + " cannot be read.";
    const std::string is = named.plural ? " are" : " is";
    switch (expected) {
    case ValueKind::wholeNumber:
        return sentence + is + " not a whole number.";
    case ValueKind::number:
        return sentence + is + " not a number.";
    case ValueKind::yesOrNo:
        return sentence + is + " not yes or no.";
    // Text takes the sentence after the switch; a document has already returned above.
    case ValueKind::text:
    case ValueKind::document:
        break;
    }
    return sentence + is + " not text.";
}

std::optional<std::string> deviceIdentifierRefusal(const std::string& identifier)
{
    // The same test `revisionProblem` makes of a revision's device, so an identifier accepted here
    // is also accepted in the rows stamped with it.
    if (Uuid::isUpperCaseText(identifier))
        return std::nullopt;
    return "The library's device identifier, with which its edits are stamped, is not a UUID.";
}

std::string shownIdentifier(const std::string& identifier)
{
    constexpr std::size_t longest = 64;
    // Cut before a character, never inside one.
    std::size_t kept = std::min(identifier.size(), longest);
    // In UTF-8 the bytes after a character's first have the form 10xxxxxx. If a three-byte
    // character starts at index 63, index 64 is such a byte, so `kept` falls to 63 and the
    // character is left out whole. An identifier of 64 bytes or fewer skips the loop, which would
    // otherwise read past its end.
    while (kept > 0 && kept < identifier.size() &&
           (static_cast<unsigned char>(identifier[kept]) & 0xC0) == 0x80)
        --kept;
    std::string shown;
    // Without the cast, a platform where `char` is signed would see the bytes of non-ASCII
    // characters as negative, and so below 0x20, and turn each into "?".
    for (char c : identifier.substr(0, kept))
        shown.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
    // Tests the full length, not `kept`, and the mark comes on top of the 64 bytes.
    if (identifier.size() > longest)
        shown.append("\u2026");
    return shown;
}

} // namespace SwingModel::RowCheck
