#include "SwingModel/RowCheck.h"

#include "SwingModel/Uuid.h"

#include <map>
#include <string_view>
#include <type_traits>

namespace SwingModel::RowCheck {

namespace {

using Problem = std::optional<std::string>;

Problem revisionProblem(const std::optional<Revision>& revision)
{
    if (!revision)
        return std::nullopt;
    if (revision->counter < 1 || revision->counter > maximumRevisionCounter)
        return "a revision counter out of range";
    if (!Uuid::isUpperCaseText(revision->device))
        return "a revision device that is not a UUID";
    return std::nullopt;
}

bool isPlainFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return false;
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
    return path.starts_with(folder) && isPlainFileName(path.substr(folder.size()));
}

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
    if (!stored.counter)
        return std::nullopt;
    return revisionProblem(Revision{*stored.counter, *stored.device});
}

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
    if (row.sourceEndFrame >= maximumFrameCount)
        return "frames beyond the end of any recording";
    // The range is sound now, so the count is exact.
    if (row.impactDetectedFrame &&
        (*row.impactDetectedFrame < 0 || *row.impactDetectedFrame >= row.frameCount()))
        return "an impact frame outside the swing";
    if (!isOwnMediaPath(row.proxyPath, row.id) ||
        (row.filmstripPath && !isOwnMediaPath(*row.filmstripPath, row.id)))
        return "a media path outside its own media folder";
    // The library stores no drawings beside ones that break its rules: a swing that came with
    // such a drawing could never have another saved.
    try {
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
    if (row.id != ShaftPlacementRecord::identity(row.swingID, row.placement.frame))
        return "an identifier other than its swing and frame";
    if (!isWithinAnySwing(row.placement.frame))
        return "a frame outside what any swing can hold";
    return std::nullopt;
}

// A shaft placement's identifier is its swing's identity on its frame, checked with its own
// fields.
template <class Record> Problem identifierProblem(const Record& row)
{
    if constexpr (!std::is_same_v<Record, ShaftPlacementRecord>)
        if (!Uuid::isUpperCaseText(row.id))
            return "an identifier that is not a UUID";
    return std::nullopt;
}

// The identifier first, then the revision, then the row's own fields; the first problem found
// is the one told.
template <class Record> std::optional<std::string> refusalOf(const Record& row, Problem revision)
{
    Problem problem = identifierProblem(row);
    if (!problem)
        problem = std::move(revision);
    if (!problem)
        problem = ownProblem(row);
    if (!problem)
        return std::nullopt;
    std::string sentence = std::string("A ") + kindOf(row) + " row has " + *problem;
    if (!sentence.ends_with('.'))
        sentence += '.';
    return sentence;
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

std::string wrongKindRefusal(const std::string& kind, const std::string& field, ValueKind expected)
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
        {"impactDetectedFrame", "impact frame"},
        {"impactSoundsLikeContact", "contact judgement"},
        {"impactIsInferred", "impact frame"},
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
    };
    // The longest known start of the path names the field; below it lies a document's inside.
    std::string_view known = field;
    auto found = words.find(known);
    while (found == words.end() && known.find('.') != std::string_view::npos) {
        known = known.substr(0, known.rfind('.'));
        found = words.find(known);
    }
    const std::string name = found == words.end() ? field : found->second;
    const bool inside = known.size() < field.size() && !known.starts_with("placement.");
    std::string sentence = "A " + kind + " row's " + name;
    if (inside || expected == ValueKind::document)
        return sentence + " cannot be read.";
    switch (expected) {
    case ValueKind::wholeNumber:
        return sentence + " is not a whole number.";
    case ValueKind::number:
        return sentence + " is not a number.";
    case ValueKind::yesOrNo:
        return sentence + " is not yes or no.";
    case ValueKind::text:
    case ValueKind::document:
        break;
    }
    return sentence + " is not text.";
}

std::optional<std::string> deviceIdentifierRefusal(const std::string& identifier)
{
    if (Uuid::isUpperCaseText(identifier))
        return std::nullopt;
    return "The library's device identifier, with which its edits are stamped, is not a UUID.";
}

std::string shownIdentifier(const std::string& identifier)
{
    constexpr std::size_t longest = 64;
    std::string shown;
    for (char c : identifier.substr(0, longest))
        shown.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
    if (identifier.size() > longest)
        shown.append("\u2026");
    return shown;
}

} // namespace SwingModel::RowCheck
