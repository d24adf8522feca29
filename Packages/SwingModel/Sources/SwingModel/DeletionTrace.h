#pragma once

#include "SwingModel/Uuid.h"

#include <optional>
#include <string>
#include <string_view>

namespace SwingModel {

/// A swing the golfer deleted whose row the library could not mark deleted yet (a full disk)
/// leaves its media folder renamed "<swing id>.deleted" and emptied: a rename needs no new
/// room, so the deletion outlives a kill or a power cut and the next opening finishes it. A
/// swing whose folder is a link (its media on another disk) is traced by a new folder instead,
/// and the link goes alone. Such a folder is no swing's folder: nothing reads, mends, exports or
/// asks for media in it. A trace is only ever a folder the library made; anything else by its
/// name is removed as itself (`MediaRemoval`).
namespace DeletionTrace {

inline constexpr std::string_view suffix = ".deleted";

/// The trace's folder name for a swing.
inline std::string folderName(std::string_view swingID)
{
    return std::string(swingID) + std::string(suffix);
}

/// The swing a folder name of "Media" traces, when it is a trace.
inline std::optional<std::string> swingOf(std::string_view folderName)
{
    if (!folderName.ends_with(suffix))
        return std::nullopt;
    std::string swingID(folderName.substr(0, folderName.size() - suffix.size()));
    if (!Uuid::isUpperCaseText(swingID))
        return std::nullopt;
    return swingID;
}

} // namespace DeletionTrace

} // namespace SwingModel
