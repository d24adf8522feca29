#pragma once

// The process's resident memory and its peak, for benchmarks that report how much a job adds to
// what was held before it.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <string>

namespace PeakMemory {

/// A field of /proc/self/status ("VmRSS:", "VmHWM:") in KiB.
inline std::int64_t statusKiB(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::strtoll(line.c_str() + std::strlen(field), nullptr, 10);
    return 0;
}

/// Returns the memory freed so far to the system, so that what a job takes shows as growth
/// rather than reusing what an earlier step left behind, and starts the peak ("VmHWM:") again
/// from the memory held now.
inline void reset()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace PeakMemory
