#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Sync {

/// The six-digit code the computer shows and the phone types: the only secret of a pairing.
/// Both peers turn it into the same 32-byte pre-shared key; the code itself never travels.
namespace PairingCode {

/// The label the key is derived over: 19 ASCII bytes, the same in the phone application.
inline constexpr std::string_view keyLabel = "velloran-sync-psk-1";

using Key = std::array<std::uint8_t, 32>;

/// A new code drawn uniformly, without modulo bias, from the system's secure random source.
std::string generate();
/// "%06d" of a number below 1000000 ("000042" for 42).
std::string format(std::uint32_t number);
/// Whether a text is exactly six ASCII digits.
bool isValid(std::string_view code);
/// HMAC-SHA256 keyed by the code's bytes over `keyLabel`.
Key preSharedKey(std::string_view code);

} // namespace PairingCode

} // namespace Sync
