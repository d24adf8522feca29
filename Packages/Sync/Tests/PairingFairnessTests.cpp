// Pairing while strangers on the network try to get in: the genuine phone (an independent
// `openssl s_client`) pairs through the real listener on loopback while hostile peers run side
// by side, each from an address of its own (every address of 127.0.0.0/8 is this machine).

#include "LoopbackSupport.h"
#include "SyncTestSupport.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace Sync;
using namespace SyncTest;
using namespace std::chrono_literals;

namespace {

const std::string phoneAddress = "127.0.0.1";

/// A TCP connection to the listener from `from`; -1 when refused.
int dialFrom(const std::string& from, std::uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

unsigned int clientKey(SSL* ssl, const char*, char* identity, unsigned int maxIdentity,
                       unsigned char* psk, unsigned int maxPsk)
{
    const auto* key = static_cast<const PairingCode::Key*>(SSL_get_app_data(ssl));
    if (!key || maxIdentity < 9 || maxPsk < key->size())
        return 0;
    std::memcpy(identity, "velloran", 9);
    std::memcpy(psk, key->data(), key->size());
    return static_cast<unsigned int>(key->size());
}

/// A TLS client with the sync's settings (TLS 1.2, PSK-AES128-GCM-SHA256, identity
/// "velloran"), as a peer that typed some code would make.
std::shared_ptr<SSL_CTX> clientContext()
{
    std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context.get(), TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(context.get(), "PSK-AES128-GCM-SHA256");
    SSL_CTX_set_psk_client_callback(context.get(), clientKey);
    return context;
}

/// The handshake of a peer at `from` that typed the code of `key`; true when it paired.
/// `opened` sees the socket first, so that it can be shut down from another thread.
bool handshakeFrom(const std::string& from, std::uint16_t port, const PairingCode::Key& key,
                   const std::function<void(int)>& opened = {})
{
    static const auto context = clientContext();
    // OpenSSL writes to the socket itself: a computer that hangs up must not end the tests.
    static const bool quietPipes = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    EXPECT_TRUE(quietPipes);
    int fd = dialFrom(from, port);
    if (fd < 0)
        return false;
    if (opened)
        opened(fd);
    timeval limit{60, 0}; // a guard only: the computer answers or closes long before
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    SSL* ssl = SSL_new(context.get());
    SSL_set_app_data(ssl, &key);
    SSL_set_fd(ssl, fd);
    const bool paired = SSL_connect(ssl) == 1;
    SSL_free(ssl);
    ::close(fd);
    return paired;
}

/// The first message of a TLS handshake with the sync's settings, and nothing after it.
std::string clientHello()
{
    static const auto context = clientContext();
    SSL* ssl = SSL_new(context.get());
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl, in, out);
    SSL_set_connect_state(ssl);
    SSL_do_handshake(ssl); // wants the server's answer; the hello is written
    char* data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    std::string hello(data, static_cast<std::size_t>(size));
    SSL_free(ssl);
    return hello;
}

/// Waits until the computer closes `fd` (or it is shut down here).
void waitForTheEnd(int fd)
{
    char buffer[256];
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
}

/// Peers that keep at it, each on a thread of its own, until destroyed.
class HostilePeers {
public:
    using Peer = std::function<void(HostilePeers&, const std::string& address)>;

    HostilePeers(const std::vector<std::string>& addresses, Peer peer)
    {
        for (const auto& address : addresses)
            threads_.emplace_back([this, address, peer] {
                while (!stopping_)
                    peer(*this, address);
            });
    }
    ~HostilePeers()
    {
        stopping_ = true;
        {
            std::lock_guard lock(mutex_);
            for (int fd : open_)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : threads_)
            t.join();
    }

    /// A connection of a hostile peer, shut down when the peers stop.
    void opened(int fd)
    {
        ++opened_;
        std::lock_guard lock(mutex_);
        open_.insert(fd);
        if (stopping_)
            ::shutdown(fd, SHUT_RDWR);
    }
    void closed(int fd)
    {
        {
            std::lock_guard lock(mutex_);
            open_.erase(fd);
        }
        ::close(fd);
        ++connections_;
    }
    int opened() const { return opened_; }
    int connections() const { return connections_; }
    bool stopping() const { return stopping_; }

private:
    std::mutex mutex_;
    std::set<int> open_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> opened_{0};
    std::atomic<int> connections_{0};
    std::vector<std::thread> threads_;
};

void silentPeer(HostilePeers& peers, const std::string& address, std::uint16_t port,
                const std::string& says)
{
    int fd = dialFrom(address, port);
    if (fd < 0) {
        std::this_thread::sleep_for(10ms);
        return;
    }
    peers.opened(fd);
    if (!says.empty())
        ::send(fd, says.data(), says.size(), MSG_NOSIGNAL);
    waitForTheEnd(fd);
    peers.closed(fd);
}

/// The phone's try: `openssl s_client` with the code shown now, given its own 10 seconds.
/// It paired when the listener handed its connection over.
bool phonePairs(Loopback& loopback)
{
    const auto key = hex(PairingCode::preSharedKey(loopback.listener.code()));
    PersistenceTest::runCommand(
        "echo | timeout 10 openssl s_client -connect 127.0.0.1:" + std::to_string(loopback.port()) +
        " -bind " + phoneAddress + ":0 -psk " + key +
        " -psk_identity velloran -cipher PSK-AES128-GCM-SHA256 -tls1_2 >/dev/null 2>&1");
    // A handshake that completed has been handed over by the time the phone has finished.
    auto paired = loopback.next(20s);
    return paired != nullptr;
}

PairingCode::Key wrongKey(const std::string& code)
{
    return PairingCode::preSharedKey(code == "000000" ? "000001" : "000000");
}

} // namespace

// Four strangers, each at an address of its own, try to keep the phone out: silent peers that
// reconnect as soon as they are closed, peers that send a hello and nothing more, peers that
// keep guessing the code; and silent peers filling every place for a handshake. The phone
// still pairs in at least 9 of 10 tries, each within its own 10 seconds.
TEST(PairingFairness, TheGenuinePhonePairsWhileHostilePeersRun)
{
    const std::vector<std::string> four = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    const std::string hello = clientHello();
    ASSERT_FALSE(hello.empty());
    struct Case {
        std::string name;
        std::vector<std::string> addresses;
        /// The places for handshakes in all, when not the listener's own.
        std::optional<int> pendingHandshakes;
        std::function<void(HostilePeers&, const std::string&, Loopback&)> peer;
        /// The attack is in full swing.
        std::function<bool(HostilePeers&, Loopback&)> underWay;
    };
    const std::vector<Case> cases = {
        {"four silent peers reconnecting", four, std::nullopt,
         [](HostilePeers& peers, const std::string& address, Loopback& loopback) {
             silentPeer(peers, address, loopback.port(), "");
         },
         [](HostilePeers& peers, Loopback&) { return peers.connections() >= 4; }},
        {"four peers sending only a hello", four, std::nullopt,
         [&](HostilePeers& peers, const std::string& address, Loopback& loopback) {
             silentPeer(peers, address, loopback.port(), hello);
         },
         [](HostilePeers& peers, Loopback&) { return peers.opened() >= 4; }},
        {"four peers guessing the code", four, std::nullopt,
         [](HostilePeers& peers, const std::string& address, Loopback& loopback) {
             handshakeFrom(address, loopback.port(), wrongKey(loopback.listener.code()),
                           [&](int fd) { peers.opened(fd); });
         },
         [](HostilePeers&, Loopback& loopback) { return loopback.failures().size() >= 4; }},
        {"silent peers holding every place",
         {"127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.3"},
         4,
         [](HostilePeers& peers, const std::string& address, Loopback& loopback) {
             silentPeer(peers, address, loopback.port(), "");
         },
         [](HostilePeers& peers, Loopback&) { return peers.connections() >= 4; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = loopbackOptions();
        if (c.pendingHandshakes)
            options.pendingHandshakes = *c.pendingHandshakes;
        Loopback loopback("192837", options);
        int paired = 0;
        {
            HostilePeers peers(c.addresses, [&](HostilePeers& p, const std::string& address) {
                c.peer(p, address, loopback);
            });
            ASSERT_TRUE(waitUntil([&] { return c.underWay(peers, loopback); }, 60s));
            for (int attempt = 0; attempt < 10; ++attempt)
                paired += phonePairs(loopback) ? 1 : 0;
        }
        EXPECT_GE(paired, 9);
    }
}

// A stranger's wrong tries hold back only the stranger's own address, and do not replace the
// code the golfer is typing: the phone, at another address, pairs at once.
TEST(PairingFairness, AStrangersFailuresNeitherHoldThePhoneBackNorReplaceTheCode)
{
    auto clock = std::make_shared<FakeClock>();
    auto options = loopbackOptions();
    options.clock = clock;
    Loopback loopback("246802", options);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        EXPECT_FALSE(handshakeFrom("127.0.0.2", loopback.port(), wrongKey("246802")));
        EXPECT_TRUE(waitUntil([&] { return loopback.failures().size() == std::size_t(attempt); }));
    }
    EXPECT_EQ(clock->waits(), (std::vector<std::chrono::milliseconds>{500ms, 1000ms}));
    EXPECT_EQ(loopback.listener.code(), "246802");

    EXPECT_TRUE(handshakeFrom(phoneAddress, loopback.port(), PairingCode::preSharedKey("246802")));
    EXPECT_NE(loopback.next(), nullptr);
    EXPECT_EQ(clock->waits().size(), 2u); // the phone waited for nothing
}

// Guessing from many addresses draws on one allowance: after each address's first try and a
// short burst, one try every 10 seconds however many addresses take part. Only failures that
// add up to real guessing replace the code: 19 leave it, the 20th replaces it, once.
TEST(PairingFairness, GuessingAcrossAddressesIsPacedAndOnlySustainedGuessingReplacesTheCode)
{
    auto clock = std::make_shared<FakeClock>();
    std::mutex mutex;
    std::vector<std::string> announced;
    auto options = loopbackOptions();
    options.clock = clock;
    options.codeChanged = [&](const std::string& code) {
        std::lock_guard lock(mutex);
        announced.push_back(code);
    };
    const std::string code = "135791";
    Loopback loopback(code, options);
    const std::vector<std::string> guessers = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    for (int tried = 1; tried <= 20; ++tried) {
        const auto& from = guessers[(tried - 1) % guessers.size()];
        EXPECT_FALSE(handshakeFrom(from, loopback.port(), wrongKey(code)));
        EXPECT_TRUE(waitUntil([&] { return loopback.failures().size() == std::size_t(tried); }));
        if (tried == 19) {
            EXPECT_EQ(loopback.listener.code(), code);
        }
    }
    // Each address's first try is its own; the next four are the burst (the first waits for
    // its address's half-second hold-back); then the allowance paces them all together.
    std::vector<std::chrono::milliseconds> expected{500ms};
    expected.resize(13, 10000ms);
    EXPECT_EQ(clock->waits(), expected);
    const auto fresh = loopback.listener.code();
    EXPECT_NE(fresh, code);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(announced, std::vector<std::string>{fresh});
    }
    // The guessing did not touch the phone's share: it pairs at once with the new code.
    EXPECT_TRUE(handshakeFrom(phoneAddress, loopback.port(), PairingCode::preSharedKey(fresh)));
    EXPECT_NE(loopback.next(), nullptr);
    EXPECT_EQ(clock->waits(), expected);
}

// The addresses remembered are bounded: beyond the bound the one quiet longest is forgotten
// (and with it its hold-back).
TEST(PairingFairness, TheAddressesRememberedAreBounded)
{
    auto clock = std::make_shared<FakeClock>();
    auto options = loopbackOptions();
    options.clock = clock;
    options.addressesRemembered = 2;
    Loopback loopback("864200", options);
    std::size_t failed = 0;
    auto guess = [&](const std::string& from) {
        EXPECT_FALSE(handshakeFrom(from, loopback.port(), wrongKey("864200")));
        EXPECT_TRUE(waitUntil([&] { return loopback.failures().size() == failed + 1; }));
        ++failed;
    };
    guess("127.0.0.2");
    guess("127.0.0.2"); // remembered: waits for its hold-back
    EXPECT_EQ(clock->waits().size(), 1u);
    guess("127.0.0.3");
    guess("127.0.0.4"); // the table is full: 127.0.0.2, quiet longest, is forgotten
    guess("127.0.0.2"); // a stranger again: nothing to wait for
    EXPECT_EQ(clock->waits().size(), 1u);
}
