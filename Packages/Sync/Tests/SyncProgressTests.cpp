// A paired peer holds the computer's one conversation only while it makes progress.

#include "Sync/SyncSession.h"

#include "LoopbackSupport.h"
#include "SyncTestSupport.h"

#include <gtest/gtest.h>

#include <future>

using namespace Sync;
using namespace SyncTest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string code = "505050";

SyncPayload oneNewSwing()
{
    return {{session(sessionB, revision(7))}, {swing(swingB, sessionB, revision(7))}, {}, {}};
}

/// The computer's receiving half on the next connection of `loopback`: its error text, or
/// nothing when it ended well.
std::future<std::string> receiveOn(Loopback& loopback, const Library& desk,
                                   FramedChannel::Pace pace = {})
{
    return std::async(std::launch::async, [&loopback, &desk, pace] {
        auto connection = loopback.next(60s);
        if (!connection)
            return std::string("nothing connected");
        connection->setIdleTimeout(5s);
        FramedChannel channel(*connection, pace);
        std::string error;
        try {
            SyncSession::receive(channel, desk.database, desk.root(), true);
        } catch (const std::exception& e) {
            error = e.what();
        }
        connection->close();
        return error;
    });
}

/// Sends until the computer hangs up (a send then fails); false when it never did.
template <class Send> bool sendUntilHungUp(Send&& send, std::future<std::string>& computer)
{
    try {
        for (int i = 0; i < 1200; ++i) { // a guard of a minute at least
            if (computer.wait_for(50ms) == std::future_status::ready)
                return true;
            send(i);
        }
    } catch (const std::exception&) {
        return true;
    }
    return computer.wait_for(0ms) == std::future_status::ready;
}

} // namespace

// Files nobody asked for, or the wanted file again and again, are let pass a few times; a
// peer that keeps sending them is hung up on, and its rows are not taken.
TEST(SyncProgress, APeerSendingFilesNobodyAskedForIsHungUpOn)
{
    const auto wanted = expectedProxyPath(swingB);
    struct Case {
        std::string name;
        std::string path;
    } cases[] = {
        {"files not asked for", expectedProxyPath(swingC)},
        {"the wanted file again and again", wanted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Library deskLibrary;
        Loopback loopback(code);
        auto computer = receiveOn(loopback, deskLibrary);
        auto connection = SyncConnection::connect("127.0.0.1", loopback.port(), code);
        FramedChannel channel(*connection);
        channel.send(SyncMessage::offer(oneNewSwing()));
        EXPECT_EQ(channel.next(), SyncMessage::wantMedia({wanted}));
        try {
            for (int i = 0; i < 1000; ++i)
                channel.send(SyncMessage::media(c.path, {'x'}));
            channel.send(SyncMessage::done());
        } catch (const std::exception&) {
            // the computer hung up
        }
        ASSERT_EQ(computer.wait_for(60s), std::future_status::ready);
        EXPECT_EQ(computer.get(),
                  "The other device kept sending files this computer did not ask for.");
        EXPECT_TRUE(deskLibrary.rows().payload().swings.empty());
    }
}

// A frame earns time only for the bytes that arrive: announcing a large file and sending it a
// byte now and then, or sending small files nobody asked for one after another, is cut off at
// the allowance instead of the time the announced length would take.
TEST(SyncProgress, AFrameEarnsTimeOnlyForTheBytesThatArrive)
{
    const auto wanted = expectedProxyPath(swingB);
    struct Case {
        std::string name;
        std::function<void(SyncConnection&, FramedChannel&, int)> send;
    } cases[] = {
        {"a wanted file announced at 16 MiB, trickled",
         [&](SyncConnection& connection, FramedChannel&, int i) {
             if (i == 0)
                 connection.send(SyncFraming::mediaFrameHead(wanted, 16 << 20));
             connection.send(Bytes{std::uint8_t(i)});
         }},
        {"small files nobody asked for, one after another",
         [](SyncConnection&, FramedChannel& channel, int) {
             channel.send(SyncMessage::media(expectedProxyPath(swingC), {'x'}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Library deskLibrary;
        Loopback loopback(code);
        // A third of a second for any frame, and 10,000 bytes a second: 28 minutes for the
        // announced length, were it to count.
        auto computer = receiveOn(loopback, deskLibrary, {300ms, 10000});
        auto connection = SyncConnection::connect("127.0.0.1", loopback.port(), code);
        FramedChannel channel(*connection);
        channel.send(SyncMessage::offer(oneNewSwing()));
        EXPECT_EQ(channel.next(), SyncMessage::wantMedia({wanted}));
        EXPECT_TRUE(sendUntilHungUp(
            [&](int i) {
                std::this_thread::sleep_for(50ms);
                c.send(*connection, channel, i);
            },
            computer));
        connection->close();
        ASSERT_EQ(computer.wait_for(60s), std::future_status::ready);
        EXPECT_EQ(computer.get(), "The other device was too slow while receiving.");
    }
}

// Asked for the same file again and again, the computer sends it once.
TEST(SyncProgress, AFileAskedForAgainIsSentOnce)
{
    Library deskLibrary;
    deskLibrary.put({{session(sessionA, revision(1, desk))},
                     {swing(swingA, sessionA, revision(1, desk))},
                     {},
                     {}});
    fs::create_directories(deskLibrary.media(swingA).parent_path());
    PersistenceTest::writeFile(deskLibrary.media(swingA), std::string(5000, 'p'));

    Loopback loopback(code);
    auto computer = std::async(std::launch::async, [&] {
        auto connection = loopback.next();
        FramedChannel channel(*connection);
        auto sent = SyncSession::exchangeAsResponder(channel, deskLibrary.database,
                                                     deskLibrary.root(), true)
                        .second;
        connection->close();
        return sent;
    });
    auto connection = SyncConnection::connect("127.0.0.1", loopback.port(), code);
    FramedChannel channel(*connection);
    channel.send(SyncMessage::offer({}));
    EXPECT_EQ(channel.next(), SyncMessage::wantMedia({}));
    channel.send(SyncMessage::done());
    ASSERT_TRUE(channel.next()); // the computer's offer
    const auto proxy = expectedProxyPath(swingA);
    channel.send(SyncMessage::wantMedia({proxy, proxy, proxy}));
    int files = 0;
    for (;;) {
        auto message = channel.next();
        ASSERT_TRUE(message);
        if (message->as<SyncMessage::Done>())
            break;
        ASSERT_TRUE(message->as<SyncMessage::Media>());
        ++files;
    }
    EXPECT_EQ(files, 1);
    EXPECT_EQ(computer.get(), (SyncSession::Sent{1, 5000}));
}
