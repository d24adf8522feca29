#include "Sync/PairingCode.h"

#include "SyncTestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace Sync;

TEST(PairingCode, FormatsSixDigitsWithLeadingZeros)
{
    struct Case {
        std::uint32_t number;
        const char* text;
    } cases[] = {{0, "000000"}, {42, "000042"}, {123456, "123456"}, {999999, "999999"}};
    for (const auto& c : cases)
        EXPECT_EQ(PairingCode::format(c.number), c.text);
}

TEST(PairingCode, GeneratedCodesAreSixDigitsAndVary)
{
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        auto code = PairingCode::generate();
        EXPECT_TRUE(PairingCode::isValid(code)) << code;
        seen.insert(code);
    }
    // 200 draws from a million values all but never repeat; a broken source would.
    EXPECT_GT(seen.size(), 190u);
}

TEST(PairingCode, RejectsAnythingButSixDigits)
{
    for (const char* bad : {"", "12345", "1234567", "12a456", " 23456", "１２３４５６"})
        EXPECT_FALSE(PairingCode::isValid(bad)) << bad;
}

// The vector the phone application is checked against: HMAC-SHA256 keyed by the code's ASCII
// digits over the 19 bytes "velloran-sync-psk-1" (computed independently with
// `printf velloran-sync-psk-1 | openssl dgst -sha256 -hmac <code>`).
TEST(PairingCode, KeyDerivationMatchesTheSharedTestVector)
{
    EXPECT_EQ(PairingCode::keyLabel.size(), 19u);
    struct Case {
        const char* code;
        const char* key;
    } cases[] = {
        {"000000", "838c6f57995c3b37e79ce8d870a8ca813e16caf026d69e80b10c80a1bcc8d6a2"},
        {"123456", "19a917ba9c665313122c7b5c62ac7b179cfd6b418d733c0365a8741f5aac13bd"},
        {"999999", "189ca94c1e51124d6aab555c821a5af12affebc38deb07c1d76d60180f9a09ff"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SyncTest::hex(PairingCode::preSharedKey(c.code)), c.key) << c.code;
    EXPECT_EQ(PairingCode::preSharedKey("123456"), PairingCode::preSharedKey("123456"));
}
