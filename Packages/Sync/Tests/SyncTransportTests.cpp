#include "LoopbackSupport.h"
#include "SyncTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Sync;
using namespace std::chrono_literals;
using SyncTest::Loopback;
using Clock = std::chrono::steady_clock;

namespace {

template <class F> ConnectionError connectionErrorOf(F&& f)
{
    return SyncTest::errorOf<ConnectionError>(
        f, ConnectionError(ConnectionError::Case::failed, "none"));
}

Bytes receiveExactly(SyncConnection& c, std::size_t size)
{
    Bytes got;
    while (got.size() < size) {
        auto chunk = c.receive();
        if (!chunk)
            break;
        EXPECT_LE(chunk->size(), SyncConnection::receiveLimit);
        got.insert(got.end(), chunk->begin(), chunk->end());
    }
    return got;
}

// A plain TCP connection that says nothing.
int silentSocket(std::uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

} // namespace

TEST(SyncTransport, TheSameCodeConnectsAndCarriesBytesBothWays)
{
    Loopback loopback("424242");
    auto served = loopback.serve();
    auto client = SyncConnection::connect("127.0.0.1", loopback.port(), "424242");
    auto server = served.get();

    Bytes big(3 << 20);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7);
    client->send(big);
    EXPECT_EQ(receiveExactly(*server, big.size()), big);
    server->send(Bytes{1, 2, 3});
    EXPECT_EQ(receiveExactly(*client, 3), (Bytes{1, 2, 3}));

    client->close();
    EXPECT_EQ(server->receive(), std::nullopt);
    client->close(); // twice is fine
}

// A phone with another code never pairs, and each failed handshake holds the next one from
// the same address back twice as long as the one before, from half a second up to eight; a
// new code (drawn here after five failures) does not start the hold-back afresh, while a
// pairing does. (The pace of guessing across addresses is PairingFairness's.)
TEST(SyncTransport, EachFailedHandshakeHoldsTheNextBack)
{
    std::mutex mutex;
    std::vector<std::string> announced;
    auto clock = std::make_shared<SyncTest::FakeClock>();
    auto options = SyncTest::loopbackOptions();
    options.clock = clock;
    options.failedHandshakesPerCode = 5;
    options.guessInterval = 0ms;
    options.codeChanged = [&](const std::string& code) {
        std::lock_guard lock(mutex);
        announced.push_back(code);
    };
    Loopback loopback("111111", options);
    // A wrong try, over once the computer has reported it (and so has counted it).
    auto wrongTry = [](Loopback& to, const std::string& code) {
        const auto reported = to.failures().size();
        auto e = connectionErrorOf([&] { SyncConnection::connect("127.0.0.1", to.port(), code); });
        EXPECT_EQ(e.kind(), ConnectionError::Case::handshakeFailed) << e.what();
        EXPECT_TRUE(SyncTest::waitUntil([&] { return to.failures().size() > reported; }));
    };
    for (int attempt = 1; attempt <= 7; ++attempt) {
        wrongTry(loopback, "111112");
        EXPECT_EQ(loopback.listener.code() == "111111", attempt < 5) << attempt;
    }
    const auto fresh = loopback.listener.code();
    EXPECT_TRUE(PairingCode::isValid(fresh));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(announced, std::vector<std::string>{fresh});
    }
    // The old code is dead; the new one pairs (after the longest hold-back), and then the
    // hold-back starts afresh.
    wrongTry(loopback, "111111");
    auto served = loopback.serve();
    EXPECT_NO_THROW(SyncConnection::connect("127.0.0.1", loopback.port(), fresh));
    EXPECT_NO_THROW(served.get().reset());
    const auto wrong = fresh == "000000" ? std::string("000001") : std::string("000000");
    wrongTry(loopback, wrong);
    wrongTry(loopback, wrong);
    EXPECT_EQ(clock->waits(),
              (std::vector<std::chrono::milliseconds>{500ms, 1000ms, 2000ms, 4000ms, 8000ms, 8000ms,
                                                      8000ms, 8000ms, 500ms}));
    // Every failure was reported, and none was handed over as a connection.
    EXPECT_EQ(loopback.failures().size(), 10u);
    EXPECT_EQ(loopback.next(0ms), nullptr);

    // On the real clock the wait is real.
    Loopback real("121212");
    wrongTry(real, "121213");
    served = real.serve();
    const auto started = Clock::now();
    EXPECT_NO_THROW(SyncConnection::connect("127.0.0.1", real.port(), "121212"));
    EXPECT_GE(Clock::now() - started, 450ms);
    EXPECT_NO_THROW(served.get());
}

// A connection that says nothing is closed after the short hello time, unreported and
// uncounted, and while a few of them wait the phone still pairs: silence cannot keep the phone
// out or force a new code on the user.
TEST(SyncTransport, SilentConnectionsCountForNothingAndKeepNoPhoneOut)
{
    auto options = SyncTest::loopbackOptions();
    options.helloTimeout = 300ms;
    // Only the hello time can close a silent connection, and well before the guard against
    // hanging below.
    options.handshakeTimeout = 1h;
    Loopback loopback("444444", options);
    auto closedByTheComputer = [](int fd) {
        timeval wait{120, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char byte;
        const auto n = ::recv(fd, &byte, 1, 0);
        ::close(fd);
        return n == 0;
    };
    std::vector<int> silent;
    for (int i = 0; i < 3; ++i)
        silent.push_back(silentSocket(loopback.port()));
    auto served = loopback.serve();
    EXPECT_NO_THROW(SyncConnection::connect("127.0.0.1", loopback.port(), "444444"));
    EXPECT_NO_THROW(served.get().reset());
    for (int fd : silent)
        EXPECT_TRUE(closedByTheComputer(fd));
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(closedByTheComputer(silentSocket(loopback.port())));
    EXPECT_EQ(loopback.listener.code(), "444444");
    EXPECT_TRUE(loopback.failures().empty());
    served = loopback.serve();
    EXPECT_NO_THROW(SyncConnection::connect("127.0.0.1", loopback.port(), "444444"));
    EXPECT_NO_THROW(served.get());
}

TEST(SyncTransport, AnOldCodeIsReplaced)
{
    auto options = SyncTest::loopbackOptions();
    options.codeLifetime = 50ms;
    Loopback loopback("222222", options);
    auto until = Clock::now() + 120s;
    while (loopback.listener.code() == "222222" && Clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(loopback.listener.code(), "222222");
}

TEST(SyncTransport, OnlyOneConnectionAtATime)
{
    Loopback loopback("333333");
    auto served = loopback.serve();
    auto first = SyncConnection::connect("127.0.0.1", loopback.port(), "333333");
    auto server = served.get();

    // Turned away while the first is open…
    auto second = connectionErrorOf(
        [&] { SyncConnection::connect("127.0.0.1", loopback.port(), "333333", 3s); });
    EXPECT_NE(second.kind(), ConnectionError::Case::timedOut) << second.what();
    EXPECT_EQ(loopback.next(100ms), nullptr);

    // …and let in once it is gone.
    server.reset();
    served = loopback.serve();
    EXPECT_NO_THROW(SyncConnection::connect("127.0.0.1", loopback.port(), "333333"));
    EXPECT_NO_THROW(served.get());
}

TEST(SyncTransport, ASilentPeerTimesOut)
{
    Loopback loopback("444444");
    // A computer that never answers the handshake: the phone's side times out too.
    int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listening, 1);
    socklen_t size = sizeof address;
    ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &size);
    EXPECT_EQ(connectionErrorOf([&] {
                  SyncConnection::connect("127.0.0.1", ntohs(address.sin_port), "444444", 300ms);
              }).kind(),
              ConnectionError::Case::timedOut);
    ::close(listening);

    // After the handshake: a read that waits longer than the idle limit fails.
    auto served = loopback.serve();
    auto client = SyncConnection::connect("127.0.0.1", loopback.port(), "444444");
    auto server = served.get();
    server->setIdleTimeout(200ms);
    EXPECT_EQ(connectionErrorOf([&] { server->receive(); }).kind(),
              ConnectionError::Case::timedOut);
}

// Writing to a peer that has gone must fail with an error, never kill the process with SIGPIPE.
TEST(SyncTransport, WritingToAClosedPeerIsAnErrorNotASignal)
{
    Loopback loopback("555555");
    auto served = loopback.serve();
    auto client = SyncConnection::connect("127.0.0.1", loopback.port(), "555555");
    served.get().reset();
    Bytes chunk(1 << 20, 0xAB);
    EXPECT_THROW(
        {
            for (int i = 0; i < 64; ++i)
                client->send(chunk);
        },
        ConnectionError);
}

TEST(SyncTransport, CloseFromAnotherThreadWakesABlockedRead)
{
    Loopback loopback("666666");
    auto served = loopback.serve();
    auto client = SyncConnection::connect("127.0.0.1", loopback.port(), "666666");
    auto server = served.get();
    auto reader = std::async(std::launch::async, [&] { return client->receive(); });
    std::this_thread::sleep_for(50ms);
    client->close();
    ASSERT_EQ(reader.wait_for(120s), std::future_status::ready);
    EXPECT_ANY_THROW(reader.get());
}

// Without a DNS-SD daemon the listener still takes connections and says why the phone may not
// see it. (Skipped where a daemon runs: announcing would leave this machine.)
TEST(SyncTransport, ListensWithoutAnAnnouncingDaemon)
{
    if (std::filesystem::exists("/run/avahi-daemon/socket"))
        GTEST_SKIP() << "a DNS-SD daemon runs here";
    auto options = SyncTest::loopbackOptions();
    options.advertise = true;
    options.serviceName = "Test computer";
    Loopback loopback("777777", options);
    auto problem = loopback.listener.advertisingProblem();
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("iPhone may not find it"), std::string::npos);
    auto served = loopback.serve();
    EXPECT_NO_THROW(SyncConnection::connect("127.0.0.1", loopback.port(), "777777"));
    EXPECT_NO_THROW(served.get());
}
