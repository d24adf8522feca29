#pragma once

#include "Persistence/Timestamp.h"

#include <chrono>
#include <string>

namespace LibraryArchive::detail {

/// "YYYY-MM-DDThh:mm:ssZ": a time in UTC to whole seconds.
inline std::string wholeSecondsUtc(std::chrono::system_clock::time_point time)
{
    return Persistence::Timestamp::format(time).substr(0, 19) + "Z";
}

} // namespace LibraryArchive::detail
