#pragma once

#include <cstdint>
#include <string>

namespace LibraryArchive {

/// One entry of an archive's central directory.
struct ZipEntry {
    /// Decoded as UTF-8; invalid sequences read as U+FFFD.
    std::string name;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::uint64_t localHeaderOffset = 0;

    bool operator==(const ZipEntry&) const = default;
};

} // namespace LibraryArchive
