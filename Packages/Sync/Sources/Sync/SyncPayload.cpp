#include "Sync/SyncPayload.h"

#include "SwingModel/JsonCoding.h"
#include "SwingModel/Uuid.h"

namespace Sync {

namespace {

using SwingModel::Uuid;

std::optional<std::string> revisionProblem(const std::optional<SwingModel::Revision>& revision)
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

template <class Record>
std::optional<std::string> check(const std::vector<Record>& rows, const char* table,
                                 auto&& rowProblem)
{
    for (const auto& row : rows) {
        std::optional<std::string> problem;
        if (!Uuid::isUpperCaseText(row.id) && std::string_view(table) != "shaft placement")
            problem = "an identifier that is not a UUID";
        if (!problem)
            problem = revisionProblem(row.revision);
        if (!problem)
            problem = rowProblem(row);
        if (problem)
            return std::string("A ") + table + " row has " + *problem + ".";
    }
    return std::nullopt;
}

} // namespace

std::string expectedProxyPath(const std::string& swingID)
{
    return "Media/" + swingID + "/proxy.mov";
}

std::optional<std::string> payloadProblem(const SyncPayload& payload)
{
    auto none = [](const auto&) -> std::optional<std::string> { return std::nullopt; };
    if (auto p = check(payload.sessions, "session", none))
        return p;
    if (auto p = check(payload.swings, "swing",
                       [](const SwingModel::SwingRecord& s) -> std::optional<std::string> {
                           if (!Uuid::isUpperCaseText(s.sessionID))
                               return "a session identifier that is not a UUID";
                           if (!isOwnMediaPath(s.proxyPath, s.id) ||
                               (s.filmstripPath && !isOwnMediaPath(*s.filmstripPath, s.id)))
                               return "a media path outside its own media folder";
                           return std::nullopt;
                       }))
        return p;
    if (auto p = check(payload.markers, "marker",
                       [](const SwingModel::MarkerRecord& m) -> std::optional<std::string> {
                           if (!Uuid::isUpperCaseText(m.swingID))
                               return "a swing identifier that is not a UUID";
                           return std::nullopt;
                       }))
        return p;
    return check(payload.shaftPlacements, "shaft placement",
                 [](const SwingModel::ShaftPlacementRecord& r) -> std::optional<std::string> {
                     if (!Uuid::isUpperCaseText(r.swingID))
                         return "a swing identifier that is not a UUID";
                     if (r.id !=
                         SwingModel::ShaftPlacementRecord::identity(r.swingID, r.placement.frame))
                         return "an identifier other than its swing and frame";
                     return std::nullopt;
                 });
}

} // namespace Sync

namespace SwingModel {

Json Coding<Sync::SyncPayload>::encode(const Sync::SyncPayload& p)
{
    return ObjectEncoder()
        .field("sessions", p.sessions)
        .field("swings", p.swings)
        .field("markers", p.markers)
        .field("shaftPlacements", p.shaftPlacements)
        .done();
}

Sync::SyncPayload Coding<Sync::SyncPayload>::decode(const Decoder& d)
{
    Sync::SyncPayload p;
    p.sessions = d.decode<std::vector<SessionRecord>>("sessions");
    p.swings = d.decode<std::vector<SwingRecord>>("swings");
    p.markers = d.decode<std::vector<MarkerRecord>>("markers");
    p.shaftPlacements = d.decodeIfPresent<std::vector<ShaftPlacementRecord>>("shaftPlacements")
                            .value_or(std::vector<ShaftPlacementRecord>{});
    return p;
}

} // namespace SwingModel
