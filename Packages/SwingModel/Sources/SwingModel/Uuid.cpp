/*
 * Makes and checks identifiers as 36-character upper-case text. `random` draws its bytes from a
 * generator that belongs to the calling thread, so callers share no state and need no lock.
 * `isUpperCaseText` looks only at length, hyphens and digits, so it accepts text of another
 * version or variant too.
 */
#include "SwingModel/Uuid.h"

#include <array>
#include <cstdint>
#include <random>
#include <string_view>

namespace SwingModel {

std::string Uuid::random()
{
    // Seeded once per thread from the system's entropy source with a full-width seed.
    thread_local std::mt19937_64 engine = [] {
        std::random_device device;
        std::array<std::uint32_t, 8> seed;
        for (auto& s : seed)
            s = device();
        std::seed_seq sequence(seed.begin(), seed.end());
        return std::mt19937_64(sequence);
    }();
    std::array<std::uint8_t, 16> bytes;
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        // One draw gives 64 bits, spread over eight bytes from the lowest up, so two draws fill
        // all sixteen.
        auto word = engine();
        for (std::size_t j = 0; j < 8; ++j)
            bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before these bytes land at text offsets 8, 13, 18 and 23, the ones
        // `isUpperCaseText` checks.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

bool Uuid::isUpperCaseText(std::string_view text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

} // namespace SwingModel
