#pragma once

#include "SwingModel/Uuid.h"

#include <optional>
#include <string>
#include <string_view>

namespace SwingModel {

/// A swing the golfer deleted whose row the library could not mark deleted yet (a full disk)
/// leaves its media folder renamed "<swing id>.deleted" and emptied: a rename needs no new
/// room, so the deletion outlives a kill or a power cut and the next opening finishes it. A
/// swing deleted with its whole session carries the session too, "<swing id>.<session id>.deleted",
/// so that the session's own row is finished with it. A swing whose folder is a link (its media
/// on another disk) is traced by a new folder instead, and the link goes alone. Such a folder is
/// no swing's folder: nothing reads, mends, exports or asks for media in it. A trace is only ever
/// a folder the library made; anything else by its name is removed as itself (`MediaRemoval`).
namespace DeletionTrace {

inline constexpr std::string_view suffix = ".deleted";

/// What a trace's name tells.
struct Trace {
    std::string swingID;
    /// The session deleted with the swing; empty for a swing deleted on its own.
    std::string sessionID;
    bool operator==(const Trace&) const = default;
};

/// The trace's folder name for a swing, deleted with the session `sessionID` when one is given.
inline std::string folderName(std::string_view swingID, std::string_view sessionID = {})
{
    std::string name(swingID);
    if (!sessionID.empty())
        name.append(".").append(sessionID);
    return name.append(suffix);
}

/// The swing (and session) a folder name of "Media" traces, when it is a trace.
inline std::optional<Trace> parse(std::string_view folderName)
{
    if (!folderName.ends_with(suffix))
        return std::nullopt;
    folderName.remove_suffix(suffix.size());
    Trace trace;
    if (const auto dot = folderName.find('.'); dot != std::string_view::npos) {
        trace.sessionID = std::string(folderName.substr(dot + 1));
        if (!Uuid::isUpperCaseText(trace.sessionID))
            return std::nullopt;
        folderName = folderName.substr(0, dot);
    }
    trace.swingID = std::string(folderName);
    if (!Uuid::isUpperCaseText(trace.swingID))
        return std::nullopt;
    return trace;
}

/// The swing a folder name of "Media" traces, when it is a trace.
inline std::optional<std::string> swingOf(std::string_view folderName)
{
    if (auto trace = parse(folderName))
        return std::move(trace->swingID);
    return std::nullopt;
}

} // namespace DeletionTrace

} // namespace SwingModel
