#include "SwingModel/RowCheck.h"

#include "SwingModel/Uuid.h"

#include <string_view>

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

// The checks every kind of row shares, then its own; the first problem found is the one told.
template <class Record, class Own>
Problem refusalOf(const Record& row, const char* kind, bool idIsUuid, Own&& own)
{
    Problem problem;
    if (idIsUuid && !Uuid::isUpperCaseText(row.id))
        problem = "an identifier that is not a UUID";
    if (!problem)
        problem = revisionProblem(row.revision);
    if (!problem)
        problem = own();
    if (!problem)
        return std::nullopt;
    return std::string("A ") + kind + " row has " + *problem + ".";
}

} // namespace

std::optional<std::string> refusal(const SessionRecord& row)
{
    return refusalOf(row, "session", true, [] { return Problem(); });
}

std::optional<std::string> refusal(const SwingRecord& row)
{
    return refusalOf(row, "swing", true, [&]() -> Problem {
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
        return std::nullopt;
    });
}

std::optional<std::string> refusal(const MarkerRecord& row)
{
    return refusalOf(row, "marker", true, [&]() -> Problem {
        if (!Uuid::isUpperCaseText(row.swingID))
            return "a swing identifier that is not a UUID";
        if (!isWithinAnySwing(row.frame))
            return "a frame outside what any swing can hold";
        return std::nullopt;
    });
}

std::optional<std::string> refusal(const ShaftPlacementRecord& row)
{
    return refusalOf(row, "shaft placement", false, [&]() -> Problem {
        if (!Uuid::isUpperCaseText(row.swingID))
            return "a swing identifier that is not a UUID";
        if (row.id != ShaftPlacementRecord::identity(row.swingID, row.placement.frame))
            return "an identifier other than its swing and frame";
        if (!isWithinAnySwing(row.placement.frame))
            return "a frame outside what any swing can hold";
        return std::nullopt;
    });
}

} // namespace SwingModel::RowCheck
