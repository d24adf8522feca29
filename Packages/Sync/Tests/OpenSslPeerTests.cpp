#include "Sync/SyncSession.h"

#include "LoopbackSupport.h"
#include "MediaFixtures.h"
#include "SyncTestSupport.h"
#include "VelloranBuildPaths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace Sync;
using namespace SyncTest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A phone made of `openssl s_client -psk … -cipher PSK-AES128-GCM-SHA256 -tls1_2` and a small
// script that writes and reads the frames: it pairs with the derived key, and the two libraries
// exchange rows and proxies. The phone is two programs started by a shell, which a busy machine
// may start slowly: the computer waits for it as long as the phone may take, and a phone that
// never dials in fails the test instead of leaving the computer with no connection.
TEST(OpenSslPeer, AnIndependentPhoneSyncsWithTheComputer)
{
    constexpr auto phoneLimit = 60s;
    Library deskLibrary;
    deskLibrary.put({{session(sessionA, revision(1, desk))},
                     {swing(swingA, sessionA, revision(1, desk))},
                     {},
                     {}});
    const std::string proxy(70000, 'p');
    fs::create_directories(deskLibrary.media(swingA).parent_path());
    PersistenceTest::writeFile(deskLibrary.media(swingA), proxy);

    const std::string code = "271828";
    Loopback loopback(code);
    auto deskSide = std::async(std::launch::async, [&] {
        auto connection = loopback.next(phoneLimit);
        if (!connection)
            throw std::runtime_error("the phone never connected");
        connection->start(phoneLimit);
        FramedChannel channel(*connection);
        auto result = SyncSession::exchangeAsResponder(channel, deskLibrary.database,
                                                       deskLibrary.root(), true, "desk-key");
        connection->close();
        return result;
    });

    PersistenceTest::TemporaryFolder phoneFiles;
    const auto script = fs::path(VELLORAN_SOURCE_DIR) / "Packages/Sync/Tests/phone_peer.py";
    auto output = MediaFixtures::run(
        "timeout " + std::to_string(phoneLimit.count()) + " python3 " +
        MediaFixtures::quoted(script) + " " + std::to_string(loopback.port()) + " " +
        hex(PairingCode::preSharedKey(code)) + " " + MediaFixtures::quoted(phoneFiles.path()));
    auto [received, sent] = deskSide.get();
    auto phone = nlohmann::json::parse(output);

    // The computer asked for the phone's proxy and stored its rows and bytes.
    const std::string phoneSwing = "5F000000-0000-4000-8000-000000000005";
    EXPECT_EQ(phone["asked"], nlohmann::json::array({expectedProxyPath(phoneSwing)}));
    EXPECT_EQ(received.rows, 2);
    EXPECT_EQ(received.mediaFiles, 1);
    EXPECT_EQ(PersistenceTest::readFile(deskLibrary.media(phoneSwing)).size(), 1700u);
    EXPECT_EQ(deskLibrary.rows().payload().swings.size(), 2u);

    // The phone got the computer's rows and its proxy byte for byte.
    EXPECT_EQ(phone["offered"], 2);
    const auto path = expectedProxyPath(swingA);
    EXPECT_EQ(phone["received"], nlohmann::json({{path, proxy.size()}}));
    auto flat = path;
    std::replace(flat.begin(), flat.end(), '/', '_');
    EXPECT_EQ(PersistenceTest::readFile(phoneFiles / flat), proxy);
    EXPECT_EQ(sent, (SyncSession::Sent{1, static_cast<std::int64_t>(proxy.size())}));
}

// Only TLS 1.2 with the one suite and the identity "velloran" pairs, whatever the key. A peer
// refused before it is given the key tried no code: it neither holds the next one back nor
// counts towards a new code. One with a wrong key does both.
TEST(OpenSslPeer, OtherProtocolsSuitesAndIdentitiesAreRefused)
{
    const std::string code = "161803";
    const auto key = hex(PairingCode::preSharedKey(code));
    auto clock = std::make_shared<FakeClock>();
    auto options = loopbackOptions();
    options.clock = clock;
    options.failedHandshakesPerCode = 1;
    Loopback loopback(code, options);
    auto client = [&](const std::string& key, const std::string& options) {
        return PersistenceTest::runCommand(
                   "echo | timeout 10 openssl s_client -connect 127.0.0.1:" +
                   std::to_string(loopback.port()) + " -psk " + key + " " + options +
                   " >/dev/null 2>&1; echo $?")
            .output;
    };
    std::size_t reported = 0;
    for (const std::string options :
         {"-tls1_3 -psk_identity velloran",
          "-tls1_1 -cipher PSK-AES128-CBC-SHA:@SECLEVEL=0 -psk_identity velloran",
          "-tls1_2 -cipher PSK-AES256-GCM-SHA384 -psk_identity velloran",
          "-tls1_2 -cipher PSK-AES128-GCM-SHA256 -psk_identity phone"}) {
        SCOPED_TRACE(options);
        EXPECT_NE(client(key, options), "0\n");
        EXPECT_TRUE(waitUntil([&] { return loopback.failures().size() > reported; }));
        reported = loopback.failures().size();
        EXPECT_EQ(loopback.next(0ms), nullptr);
    }
    EXPECT_EQ(loopback.listener.code(), code);
    EXPECT_TRUE(clock->waits().empty());

    const std::string wrongKey(64, 'a');
    EXPECT_NE(client(wrongKey, "-tls1_2 -cipher PSK-AES128-GCM-SHA256 -psk_identity velloran"),
              "0\n");
    EXPECT_TRUE(waitUntil([&] { return loopback.listener.code() != code; }));
    EXPECT_NE(client(wrongKey, "-tls1_2 -cipher PSK-AES128-GCM-SHA256 -psk_identity velloran"),
              "0\n");
    EXPECT_EQ(clock->waits(), std::vector<std::chrono::milliseconds>{500ms});
}
