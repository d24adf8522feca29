/*
 * Fixes the layout of ZIP records and converts integers to and from their stored bytes one at a
 * time, so neither the host's byte order nor alignment matters. The reads check no bounds: the
 * caller must first hold all the bytes.
 */
#pragma once

// Numbers of the ZIP application note shared by the writer and the reader, and little-endian
// access to byte buffers.

#include <cstddef>
#include <cstdint>
#include <string>

namespace LibraryArchive::detail {

inline constexpr std::uint32_t localHeaderSignature = 0x04034b50;
inline constexpr std::uint32_t dataDescriptorSignature = 0x08074b50;
inline constexpr std::uint32_t centralHeaderSignature = 0x02014b50;
inline constexpr std::uint32_t zip64EndSignature = 0x06064b50;
inline constexpr std::uint32_t zip64LocatorSignature = 0x07064b50;
inline constexpr std::uint32_t endSignature = 0x06054b50;
inline constexpr std::uint16_t zip64ExtraID = 0x0001;

// A 32-bit size or offset, or a 16-bit entry count, holding this value sends the reader to the
// ZIP64 fields for the real one.
inline constexpr std::uint32_t sentinel32 = 0xffffffff;
inline constexpr std::uint16_t sentinel16 = 0xffff;

// Fixed parts only: names, extra fields and comments follow and add their own lengths.
inline constexpr std::size_t localHeaderLength = 30;
inline constexpr std::size_t centralHeaderLength = 46;
inline constexpr std::size_t endRecordLength = 22;
inline constexpr std::size_t zip64EndRecordLength = 56;
inline constexpr std::size_t zip64LocatorLength = 20;

inline void appendLE(std::string& out, std::uint64_t value, int width)
{
    // Lowest byte first: 0x04034b50 at width 4 becomes 50 4b 03 04. Bits above the width are
    // dropped.
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}
inline void append16(std::string& out, std::uint16_t v)
{
    appendLE(out, v, 2);
}
inline void append32(std::string& out, std::uint32_t v)
{
    appendLE(out, v, 4);
}
inline void append64(std::string& out, std::uint64_t v)
{
    appendLE(out, v, 8);
}

inline std::uint64_t readLE(const std::byte* p, int width)
{
    std::uint64_t v = 0;
    // Starts at the highest byte, so each shift makes room for the next lower one: 50 4b gives
    // 0x4b, then 0x4b50.
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | static_cast<std::uint8_t>(p[i]);
    return v;
}
inline std::uint16_t read16(const std::byte* p)
{
    return static_cast<std::uint16_t>(readLE(p, 2));
}
inline std::uint32_t read32(const std::byte* p)
{
    return static_cast<std::uint32_t>(readLE(p, 4));
}
inline std::uint64_t read64(const std::byte* p)
{
    return readLE(p, 8);
}

} // namespace LibraryArchive::detail
