#pragma once

#include <cstdint>

namespace App {

/// How far a coordinator's work has come, counted in items (swings): `done` of `total`.
struct DoneOfTotal {
    std::int64_t done = 0;
    std::int64_t total = 0;
    bool operator==(const DoneOfTotal&) const = default;
};

} // namespace App
