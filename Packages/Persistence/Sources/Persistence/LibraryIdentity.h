#pragma once

#include <cstdint>

namespace Persistence {

/// What marks a library file as this program's.
struct LibraryIdentity {
    /// Names the library folder, the settings folder and the keyring service.
    static constexpr const char* bundleIdentifier = "app.velloran.Velloran";
    /// Written into the file header's application id; the four letters "SWNG" read as a
    /// big-endian number (0x53574E47).
    static constexpr std::int32_t applicationID = 1398230599;
    /// The `user_version` the last migration writes, and the highest a library may have.
    static constexpr std::int32_t schemaVersion = 14;
};

} // namespace Persistence
