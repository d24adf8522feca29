#pragma once

#include <cstdint>

namespace SwingModel {

/// The annotation document schema version this system writes and supports.
namespace SchemaVersion {
inline constexpr std::int64_t current = 1;
}

} // namespace SwingModel
