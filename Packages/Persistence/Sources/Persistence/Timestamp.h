#pragma once

#include <chrono>
#include <string>

namespace Persistence {

/// The one source of stored times: ISO 8601 in UTC with milliseconds, for example
/// "2024-05-01T12:34:56.789Z". Stored times of this one form sort as text in time order.
struct Timestamp {
    static std::string now();
    static std::string format(std::chrono::system_clock::time_point time);
};

} // namespace Persistence
