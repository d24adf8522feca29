#pragma once

#include "App/Coordinator.h"
#include "Persistence/LibraryDatabase.h"
#include "Sync/FramedChannel.h"
#include "Sync/SyncListener.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace App {

/// Whether the "Sync with iPhone" sheet is shown; one for the life of the process.
class PhoneSyncCoordinator : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool presenting() const { return presenting_; }
    void setPresenting(bool value);

signals:
    void presentingChanged();

private:
    bool presenting_ = false;
};

/// The computer's side of a phone sync while the sheet is open: draws the pairing code,
/// listens, runs one sync per phone that pairs (receive, then send, then re-render received
/// media upright), and says how it went. The listener pairs one phone at a time, holds guessing
/// back and replaces the code after failed tries and when it grows old; the next phone is let
/// in only once a sync's whole work is done and its outcome posted. The code is shown, never
/// logged.
class PhoneReceiver : public Coordinator {
    Q_OBJECT
public:
    struct State {
        enum class Kind { finished, failed, off, waiting, syncing, normalizing };
        Kind kind = Kind::off;
        /// finished: rows written, megabytes received, swings still without their video.
        std::int64_t swings = 0;
        double megabytes = 0;
        std::int64_t stranded = 0;
        /// failed: the whole message.
        std::string text;

        static State off() { return {}; }
        static State of(Kind kind) { return {kind, 0, 0, 0, {}}; }
        static State failed(std::string text) { return {Kind::failed, 0, 0, 0, std::move(text)}; }
        static State finished(std::int64_t swings, double megabytes, std::int64_t stranded)
        {
            return {Kind::finished, swings, megabytes, stranded, {}};
        }
        bool operator==(const State&) const = default;
    };

    /// What the receiver needs from outside; the defaults are the application's own.
    struct Options {
        /// Where and how to listen (the service name is filled in from the host's name).
        Sync::SyncListener::Options listener;
        /// The coaching key to hand the phone this time, when the user asked for it; read on
        /// the GUI thread when a phone connects. Default: `AppSettings::shared()`'s one-shot
        /// flag and keyring.
        std::function<std::optional<std::string>()> keyToShare;
        /// Called on the GUI thread after a sync that offered the key succeeded. Default:
        /// clears the one-shot flag.
        std::function<void()> keyWasShared;
        /// How long a connection may take to become ready.
        std::chrono::milliseconds handshakeTimeout = std::chrono::seconds(10);
        /// How long a silent phone is waited for once connected.
        std::chrono::milliseconds idleTimeout = Sync::SyncConnection::defaultIdleTimeout;
        /// How long each message of the conversation may take.
        Sync::FramedChannel::Pace pace;
    };

    PhoneReceiver(Persistence::LibraryDatabase database, std::filesystem::path libraryRoot,
                  QObject* parent = nullptr);
    PhoneReceiver(Persistence::LibraryDatabase database, std::filesystem::path libraryRoot,
                  Options options, QObject* parent = nullptr);
    ~PhoneReceiver() override;

    const State& state() const { return state_; }
    /// The six digits to show; empty before `start()`.
    const std::string& code() const { return code_; }
    /// Why the phone may not see this computer (nothing announces it), or nothing.
    const std::optional<std::string>& advertisingProblem() const { return advertisingProblem_; }
    /// The line under the code; nothing while off.
    std::optional<std::string> summary() const { return summaryText(state_); }
    static std::optional<std::string> summaryText(const State& state);

    /// Draws a code and listens, unless already listening.
    void start();
    /// Stops listening; a sync under way runs to its end.
    void stop();

    /// The port listened on, for tests.
    std::optional<std::uint16_t> port() const;

signals:
    void stateChanged();
    void codeChanged();
    void advertisingProblemChanged();

private:
    void handle(std::shared_ptr<Sync::SyncConnection> connection);
    void setState(State state) { assign(state_, std::move(state), &PhoneReceiver::stateChanged); }

    Persistence::LibraryDatabase database_;
    std::filesystem::path libraryRoot_;
    Options options_;
    State state_;
    std::string code_;
    std::optional<std::string> advertisingProblem_;
    std::unique_ptr<Sync::SyncListener> listener_;
};

} // namespace App
