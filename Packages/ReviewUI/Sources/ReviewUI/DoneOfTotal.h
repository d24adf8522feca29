#pragma once

#include <cstdint>

namespace ReviewUI {

/// How far running work has come, counted in items (swings, clips): `done` of `total`.
struct DoneOfTotal {
    std::int64_t done = 0;
    std::int64_t total = 0;
    bool operator==(const DoneOfTotal&) const = default;
};

} // namespace ReviewUI
