#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace LibraryArchive {

/// The CRC-32 of the ZIP format (zlib's), over any number of bytes.
struct CRC32 {
    static std::uint32_t checksum(std::span<const std::byte> bytes);
    static std::uint32_t checksum(std::string_view bytes);
    /// Continues a running CRC-32 with more bytes; pieces fed from 0 give `checksum` of the whole.
    static std::uint32_t update(std::uint32_t crc, std::span<const std::byte> bytes);
    static std::uint32_t update(std::uint32_t crc, std::string_view bytes);
    /// Continues a running CRC-32 with `count` zero bytes without touching them (sparse files).
    static std::uint32_t updateWithZeros(std::uint32_t crc, std::uint64_t count);
};

} // namespace LibraryArchive
