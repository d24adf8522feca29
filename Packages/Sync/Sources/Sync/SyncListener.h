#pragma once

#include "Sync/PairingCode.h"
#include "Sync/SyncConnection.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace Sync {

class ServiceAdvertiser;

/// The computer's listening end. It holds the pairing code, runs the handshakes of incoming
/// connections itself, and hands each paired connection to its owner, one phone at a time.
///
/// Nobody without the code can keep the phone out: every peer address has its own share of the
/// handshakes under way and its own hold-back after failed tries, so one address's silence or
/// guessing never turns away a connection from another. Guessing stays slow across addresses:
/// tries by addresses that have failed draw on one shared allowance, and tries by addresses not
/// seen failing on another, each refilled slowly; a pairing costs neither. The code is replaced
/// only when many tries against it have failed (guessing under way, not a typo or a stranger)
/// and when it grows old. While a paired phone's turn lasts, every other connection is refused.
class SyncListener {
public:
    /// The clock the hold-back after failed handshakes reads and waits on; tests replace it so
    /// that nothing waits for real.
    class Clock {
    public:
        using TimePoint = std::chrono::steady_clock::time_point;
        virtual ~Clock() = default;
        virtual TimePoint now() const = 0;
        /// Waits on `woken` (its mutex held in `lock`) until it is notified or `until` comes.
        virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& woken,
                               TimePoint until) = 0;
    };

    struct Options {
        /// The address to listen on: every interface by default; tests use "127.0.0.1".
        std::string bindAddress = "::";
        std::uint16_t port = 0;
        /// Announce the service on the local network (best effort).
        bool advertise = true;
        /// The name the phone shows.
        std::string serviceName = "Velloran";
        /// A code is replaced after this many failed tries against it, from any addresses…
        int failedHandshakesPerCode = 20;
        /// …and when it is this old.
        std::chrono::milliseconds codeLifetime = std::chrono::minutes(5);
        /// Called on a listener thread whenever the code is replaced.
        std::function<void(const std::string& code)> codeChanged;

        /// A connection whose peer sends no hello within this is closed; it counts for nothing.
        std::chrono::milliseconds helloTimeout = std::chrono::milliseconds(2500);
        /// The time a handshake may take in all (the hello within `helloTimeout` of it); a
        /// wait for the key does not count.
        std::chrono::milliseconds handshakeTimeout = std::chrono::seconds(10);
        /// Handshakes that may be under way at once from one address; another connection from
        /// it takes the place of its oldest (one not trying the code).
        int pendingHandshakesPerAddress = 2;
        /// Handshakes that may be under way at once in all. When they are, a connection from an
        /// address with fewer under way takes the place of the oldest handshake of the address
        /// with the most (one that is not trying the code); otherwise it is closed at once.
        int pendingHandshakes = 64;
        /// Addresses whose failed tries and hold-back are remembered; beyond this one is
        /// forgotten: one that never failed before one that did, the quietest first (those with
        /// handshakes under way never).
        int addressesRemembered = 1024;
        /// An address's next try after a failed one waits this long, doubled after each further
        /// failure up to `longestBackOff`; its pairing starts it afresh.
        std::chrono::milliseconds firstBackOff = std::chrono::milliseconds(500);
        std::chrono::milliseconds longestBackOff = std::chrono::seconds(8);
        /// Tries by addresses that have failed, across all of them: at most `guessBurst` at
        /// once, then one per `guessInterval`, the address with the fewest failures first.
        int guessBurst = 4;
        std::chrono::milliseconds guessInterval = std::chrono::seconds(10);
        /// Tries by addresses not seen failing, across all of them: at most `freshBurst` at
        /// once, then one per `freshInterval`. A try that pairs is given back.
        int freshBurst = 8;
        std::chrono::milliseconds freshInterval = std::chrono::seconds(15);
        /// Nothing: the steady clock.
        std::shared_ptr<Clock> clock;
        /// Called on a listener thread for each handshake that failed after the peer's hello
        /// (never for a silent connection, one closed to make room, nor once stopped).
        std::function<void(const ConnectionError& error)> handshakeFailed;
    };

    /// A failure to listen; its text is shown after "Could not start listening: ".
    class ListenError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    /// Binds the socket (on any free port by default) and starts announcing it. Throws
    /// `ListenError`.
    SyncListener(const std::string& code, Options options);
    ~SyncListener();
    SyncListener(const SyncListener&) = delete;
    SyncListener& operator=(const SyncListener&) = delete;

    /// Starts accepting. `onPeer` runs on a listener thread once per paired connection (started
    /// and ready), which is the callback's from then on; the next phone is let in only once
    /// that connection's slot is released (`SyncConnection::releaseSlot`) or it is gone.
    void start(std::function<void(std::unique_ptr<SyncConnection>)> onPeer);
    /// Stops accepting and ends the handshakes under way; connections already handed over are
    /// not affected. Safe to repeat.
    void stop();

    std::optional<std::uint16_t> port() const;
    /// The code a phone must type now.
    std::string code() const;
    /// Why a phone may not see the computer, or nothing.
    std::optional<std::string> advertisingProblem() const;

    struct Pairing;

private:
    struct Attempt;
    void run(std::stop_token stop);
    void admit(int peer, const std::string& address);
    void handshake(std::unique_ptr<SyncConnection> connection, std::shared_ptr<Attempt> attempt);

    Options options_;
    int fd_ = -1;
    int wake_ = -1;
    std::uint16_t port_ = 0;
    std::shared_ptr<SSL_CTX> context_;
    std::shared_ptr<Pairing> pairing_;
    std::unique_ptr<ServiceAdvertiser> advertiser_;
    std::function<void(std::unique_ptr<SyncConnection>)> onPeer_;
    std::jthread thread_;
};

} // namespace Sync
