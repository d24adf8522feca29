/*
 * Computes ZIP checksums with zlib as a running value that starts at 0 and is handed back in for
 * each further piece. The other overloads end in the byte-span update, while runs of zeros are
 * combined arithmetically, one step per bit of the count.
 */
#include "LibraryArchive/CRC32.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace LibraryArchive {

std::uint32_t CRC32::checksum(std::span<const std::byte> bytes)
{
    return update(0, bytes);
}

std::uint32_t CRC32::checksum(std::string_view bytes)
{
    return update(0, bytes);
}

std::uint32_t CRC32::update(std::uint32_t crc, std::span<const std::byte> bytes)
{
    // zlib takes at most 4 GiB − 1 bytes a call.
    constexpr std::size_t maximum = std::numeric_limits<uInt>::max();
    uLong value = crc;
    const auto* p = reinterpret_cast<const Bytef*>(bytes.data());
    std::size_t left = bytes.size();
    // Empty input must skip zlib: given a null pointer, crc32 returns its starting value 0 and the
    // running value would be lost.
    while (left > 0) {
        auto n = std::min(left, maximum);
        value = crc32(value, p, static_cast<uInt>(n));
        p += n;
        left -= n;
    }
    return static_cast<std::uint32_t>(value);
}

std::uint32_t CRC32::update(std::uint32_t crc, std::string_view bytes)
{
    return update(crc, std::as_bytes(std::span(bytes.data(), bytes.size())));
}

std::uint32_t CRC32::updateWithZeros(std::uint32_t crc, std::uint64_t count)
{
    // The CRC-32 of 2^k zero bytes by doubling, combined into the running value bit by bit.
    uLong result = crc;
    uLong zerosOfPower = crc32(0, reinterpret_cast<const Bytef*>("\0"), 1); // 1 zero byte
    std::uint64_t power = 1;
    while (count > 0) {
        // For count 5, binary 101, this appends 1 zero byte, skips 2, then appends 4.
        if (count & 1)
            result = crc32_combine64(result, zerosOfPower, static_cast<z_off64_t>(power));
        count >>= 1;
        if (count == 0)
            break;
        zerosOfPower = crc32_combine64(zerosOfPower, zerosOfPower, static_cast<z_off64_t>(power));
        power <<= 1;
    }
    return static_cast<std::uint32_t>(result);
}

} // namespace LibraryArchive
