#pragma once

#include "Sync/PairingCode.h"
#include "Sync/SyncConnection.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace Sync {

class ServiceAdvertiser;

/// The computer's listening end. It holds the pairing code, hands each accepted connection to
/// its owner one at a time, and keeps guessing hard: the code is replaced by a fresh one after a
/// few failed handshakes and when it grows old, and while one connection is open every other
/// is refused.
class SyncListener {
public:
    struct Options {
        /// The address to listen on: every interface by default; tests use "127.0.0.1".
        std::string bindAddress = "::";
        std::uint16_t port = 0;
        /// Announce the service on the local network (best effort).
        bool advertise = true;
        /// The name the phone shows.
        std::string serviceName = "Velloran";
        /// A code is replaced after this many failed handshakes…
        int failedHandshakesPerCode = 5;
        /// …and when it is this old.
        std::chrono::milliseconds codeLifetime = std::chrono::minutes(5);
        /// Called on the listener's thread whenever the code is replaced.
        std::function<void(const std::string& code)> codeChanged;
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

    /// Starts accepting. `onPeer` runs on the listener's thread once per accepted connection,
    /// which is not started yet and is the callback's from then on; the next connection is
    /// accepted only once that one is gone.
    void start(std::function<void(std::unique_ptr<SyncConnection>)> onPeer);
    /// Stops accepting; connections already handed over are not affected. Safe to repeat.
    void stop();

    std::optional<std::uint16_t> port() const;
    /// The code a phone must type now.
    std::string code() const;
    /// Why a phone may not see the computer, or nothing.
    std::optional<std::string> advertisingProblem() const;

    struct Pairing;

private:
    void run(std::stop_token stop);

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
