#pragma once

#include "Sync/PairingCode.h"
#include "Sync/SyncChannel.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace Sync {

/// Why a connection could not be used.
class ConnectionError : public std::runtime_error {
public:
    enum class Case {
        /// Not ready in time, or a peer silent for longer than the idle limit.
        timedOut,
        /// The TLS handshake failed: most often the peer typed another pairing code.
        handshakeFailed,
        /// The network or the peer ended the connection with an error.
        failed,
    };
    ConnectionError(Case c, const std::string& description)
        : std::runtime_error(description), case_(c)
    {
    }
    Case kind() const { return case_; }
    bool operator==(const ConnectionError& other) const
    {
        return case_ == other.case_ && std::string_view(what()) == other.what();
    }

private:
    Case case_;
};

/// The TLS settings both peers use: TLS 1.2 only, the one cipher suite PSK-AES128-GCM-SHA256,
/// the identity "velloran" and a key derived from the pairing code.
namespace SyncService {
inline constexpr std::string_view type = "_velloran._tcp";
inline constexpr std::string_view identity = "velloran";
inline constexpr std::string_view cipher = "PSK-AES128-GCM-SHA256";
/// A new TLS context of one role; throws when OpenSSL refuses the settings.
std::shared_ptr<SSL_CTX> makeContext(bool server);
} // namespace SyncService

/// One TCP connection secured with TLS over a pre-shared key. Not started at creation; `start`
/// connects (dialling side), runs the handshake within a time limit, and then `send` and
/// `receive` carry bytes. Writes never raise SIGPIPE. `close` may be called from any thread and
/// wakes a blocked read or write.
class SyncConnection final : public SyncChannel {
public:
    /// The key the connection's handshake uses, asked for when the peer presents its identity
    /// (it may wait there); nothing refuses the peer.
    using KeySource = std::function<std::optional<PairingCode::Key>()>;

    static constexpr std::chrono::milliseconds defaultIdleTimeout{30000};
    static constexpr std::size_t receiveLimit = 1 << 20;

    /// The dialling side: a connection to `host` (numeric or a name) and `port`, keyed by `code`.
    static std::unique_ptr<SyncConnection> dial(const std::string& host, std::uint16_t port,
                                                const std::string& code);
    /// The listening side: an accepted socket, which the connection owns from now on.
    static std::unique_ptr<SyncConnection> accepted(int fd, std::shared_ptr<SSL_CTX> context,
                                                    KeySource key);

    /// Dials, then the phone's usual call: `dial` and `start` with 10 seconds.
    static std::unique_ptr<SyncConnection>
    connect(const std::string& host, std::uint16_t port, const std::string& code,
            std::chrono::milliseconds timeout = std::chrono::seconds(10));

    ~SyncConnection() override;
    SyncConnection(const SyncConnection&) = delete;
    SyncConnection& operator=(const SyncConnection&) = delete;

    /// Connects when dialling and runs the handshake; throws `ConnectionError` (timedOut when
    /// not ready within `timeout`, after which the connection is closed). Does nothing once the
    /// connection is ready.
    void start(std::chrono::milliseconds timeout);
    /// Listening side: the handshake fails with `timedOut` unless the peer's first message
    /// (its hello) has arrived within `timeout`; `heardFromPeer()` then tells the two apart.
    void setHelloTimeout(std::chrono::milliseconds timeout) { helloTimeout_ = timeout; }
    /// The peer's hello arrived (listening side), whatever became of the handshake.
    bool heardFromPeer() const { return heardFromPeer_; }
    /// The longest a read or write may wait for the peer once started (a silent peer then
    /// fails with `timedOut`).
    void setIdleTimeout(std::chrono::milliseconds timeout) { idleTimeout_ = timeout; }

    void send(ByteView bytes) override;
    std::optional<ByteView> receive() override;
    /// Reads and writes that would wait past `deadline` fail with `timedOut`.
    void setDeadline(std::chrono::steady_clock::time_point deadline) override;
    /// Ends the connection (politely when no read or write is under way). Safe to repeat.
    void close();

    /// Listening side: what keeps the listener's one place for a paired phone taken; held until
    /// `releaseSlot()` or the connection's end, not merely its closing, so that the owner's work
    /// after the conversation still counts as this phone's turn.
    void holdSlot(std::shared_ptr<void> slot) { slot_ = std::move(slot); }
    void releaseSlot() { slot_.reset(); }

    /// Internal: the socket and time limits the TLS layer reads and writes through.
    struct Io;

private:
    SyncConnection();
    [[noreturn]] void fail(const char* during);
    void connectSocket(std::chrono::steady_clock::time_point deadline);

    std::unique_ptr<Io> io_;
    std::shared_ptr<SSL_CTX> context_;
    SSL* ssl_ = nullptr;
    bool server_ = false;
    std::atomic<bool> ready_{false};
    std::string host_;
    std::uint16_t port_ = 0;
    KeySource key_;
    std::shared_ptr<void> slot_;
    std::atomic<std::chrono::milliseconds> idleTimeout_{defaultIdleTimeout};
    std::optional<std::chrono::milliseconds> helloTimeout_;
    std::atomic<bool> heardFromPeer_{false};
    std::chrono::steady_clock::time_point handshakeDeadline_{};
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
    std::mutex ioMutex_;
    std::mutex closeMutex_;
    Bytes readBuffer_;

    friend unsigned int serverKey(SSL*, const char*, unsigned char*, unsigned int);
    friend unsigned int clientKey(SSL*, const char*, char*, unsigned int, unsigned char*,
                                  unsigned int);
    friend int clientHello(SSL*, int*, void*);
};

} // namespace Sync
