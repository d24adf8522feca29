/*
 * Draws pairing codes, checks their form and derives the pre-shared key from a code's text.
 * Leading zeros are therefore part of the key: "000042" and "42" give different ones.
 */
#include "Sync/PairingCode.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstdio>
#include <stdexcept>

namespace Sync::PairingCode {

std::string generate()
{
    // Rejection sampling over 20 bits keeps every code equally likely.
    constexpr std::uint32_t range = 1000000;
    for (;;) {
        std::uint32_t draw = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&draw), sizeof draw) != 1)
            throw std::runtime_error("The system's random source is not available.");
        // 20 bits reach 1048575, so the 48576 values from 1000000 up, about 4.6 % of draws, are
        // drawn again.
        draw &= 0xFFFFF;
        if (draw < range)
            return format(draw);
    }
}

std::string format(std::uint32_t number)
{
    char text[16];
    // The remainder keeps the text at six digits: 1000042 gives "000042".
    std::snprintf(text, sizeof text, "%06u", static_cast<unsigned>(number % 1000000));
    return text;
}

bool isValid(std::string_view code)
{
    if (code.size() != 6)
        return false;
    for (char c : code)
        if (c < '0' || c > '9')
            return false;
    // An empty text has already failed the size test.
    return true;
}

Key preSharedKey(std::string_view code)
{
    Key key{};
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), code.data(), static_cast<int>(code.size()),
              reinterpret_cast<const unsigned char*>(keyLabel.data()), keyLabel.size(), key.data(),
              &length) ||
        length != key.size())
        throw std::runtime_error("The pairing key could not be derived.");
    return key;
}

} // namespace Sync::PairingCode
