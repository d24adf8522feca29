#include "App/ReceiveFromPhone.h"

#include "App/AppSettings.h"
#include "App/FailureText.h"
#include "SwingModel/Cancellation.h"
#include "Sync/FramedChannel.h"
#include "Sync/LibraryTransfer.h"
#include "Sync/PairingCode.h"
#include "Sync/ReceivedMediaNormalizer.h"
#include "Sync/SyncSession.h"

#include <QMetaObject>

#include <charconv>
#include <stop_token>
#include <unistd.h>

namespace App {

void PhoneSyncCoordinator::setPresenting(bool value)
{
    assignObserved(this, presenting_, value, &PhoneSyncCoordinator::presentingChanged);
}

namespace {

constexpr const char* coachingKeyAccount = "anthropic.apiKey";

std::string hostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) == 0 && name[0] != '\0')
        return name;
    return "Computer";
}

std::string wholeNumber(double value)
{
    char text[32];
    auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 0);
    return error == std::errc() ? std::string(text, end) : "0";
}

} // namespace

PhoneReceiver::PhoneReceiver(Persistence::LibraryDatabase database,
                             std::filesystem::path libraryRoot, QObject* parent)
    : PhoneReceiver(std::move(database), std::move(libraryRoot), Options(), parent)
{
}

PhoneReceiver::PhoneReceiver(Persistence::LibraryDatabase database,
                             std::filesystem::path libraryRoot, Options options, QObject* parent)
    : Coordinator(parent), database_(std::move(database)), libraryRoot_(std::move(libraryRoot)),
      options_(std::move(options))
{
    if (!options_.keyToShare)
        options_.keyToShare = []() -> std::optional<std::string> {
            auto& settings = AppSettings::shared();
            if (!settings.sharesKeyOnNextSync())
                return std::nullopt;
            return settings.keychain().secret(coachingKeyAccount);
        };
    if (!options_.keyWasShared)
        options_.keyWasShared = [] { AppSettings::shared().setSharesKeyOnNextSync(false); };
}

PhoneReceiver::~PhoneReceiver()
{
    // The listener's thread posts here; stop it before the coordinator goes.
    if (listener_)
        listener_->stop();
}

std::optional<std::uint16_t> PhoneReceiver::port() const
{
    return listener_ ? listener_->port() : std::nullopt;
}

std::optional<std::string> PhoneReceiver::summaryText(const State& state)
{
    using Kind = State::Kind;
    switch (state.kind) {
    case Kind::off:
        return std::nullopt;
    case Kind::waiting:
        return "Waiting for your iPhone…";
    case Kind::syncing:
        return "Syncing…";
    case Kind::normalizing:
        return "Preparing the swings…";
    case Kind::failed:
        return state.text;
    case Kind::finished:
        break;
    }
    std::string line;
    if (state.swings == 0) {
        line.append("Already up to date.");
    } else {
        line.append("Received ").append(std::to_string(state.swings)).append(" row");
        line.append(state.swings == 1 ? "" : "s").append(" and ");
        line.append(wholeNumber(state.megabytes)).append(" MB.");
    }
    if (state.stranded >= 1) {
        line.append(" ").append(std::to_string(state.stranded)).append(" swing");
        line.append(state.stranded == 1 ? "" : "s").append(" still waiting for video.");
    }
    return line;
}

void PhoneReceiver::start()
{
    if (listener_)
        return;
    assign(code_, Sync::PairingCode::generate(), &PhoneReceiver::codeChanged);
    auto listenerOptions = options_.listener;
    if (listenerOptions.serviceName.empty() || listenerOptions.serviceName == "Velloran")
        listenerOptions.serviceName = hostName();
    listenerOptions.handshakeTimeout = options_.handshakeTimeout;
    // A code replaced by the listener (failed tries, age) reaches the sheet on this thread.
    listenerOptions.codeChanged = [this](const std::string& code) {
        QMetaObject::invokeMethod(
            this, [this, code] { assign(code_, code, &PhoneReceiver::codeChanged); },
            Qt::QueuedConnection);
    };
    // A phone that could not pair says so, unless a sync is under way: its own outcome shows.
    listenerOptions.handshakeFailed = [this](const Sync::ConnectionError& error) {
        QMetaObject::invokeMethod(
            this,
            [this, text = std::string("The transfer stopped: ") + error.what()] {
                if (!isTaskRunning())
                    setState(State::failed(text));
            },
            Qt::QueuedConnection);
    };
    try {
        listener_ = std::make_unique<Sync::SyncListener>(code_, std::move(listenerOptions));
    } catch (const std::exception& e) {
        setState(State::failed(std::string("Could not start listening: ") + e.what()));
        return;
    }
    assign(advertisingProblem_, listener_->advertisingProblem(),
           &PhoneReceiver::advertisingProblemChanged);
    setState(State::of(State::Kind::waiting));
    listener_->start([this](std::unique_ptr<Sync::SyncConnection> connection) {
        std::shared_ptr<Sync::SyncConnection> shared(std::move(connection));
        // Dropped (and the connection closed) when the receiver is gone first.
        QMetaObject::invokeMethod(
            this, [this, shared] { handle(shared); }, Qt::QueuedConnection);
    });
}

void PhoneReceiver::stop()
{
    if (listener_) {
        listener_->stop();
        listener_.reset();
    }
    if (state_.kind == State::Kind::waiting)
        setState(State::off());
}

void PhoneReceiver::handle(std::shared_ptr<Sync::SyncConnection> connection)
{
    setState(State::of(State::Kind::syncing));
    // Read once, on this thread: the key goes out in this sync at most.
    const auto key = options_.keyToShare();
    const auto database = database_;
    const auto root = libraryRoot_;
    const auto idle = options_.idleTimeout;
    const auto pace = options_.pace;
    auto sync = [this, connection, key, database, root, idle, pace](TaskContext& task) {
        Sync::LibraryTransfer::Summary received;
        std::int64_t stranded = 0;
        // The listener takes no other phone until this sync's work is over and its outcome is
        // posted (before any later connection's turn), however it ends.
        struct Turn {
            Sync::SyncConnection& connection;
            ~Turn() { connection.releaseSlot(); }
        } turn{*connection};
        // Cancelling the task (the receiver going away) wakes a read or write that waits on the
        // phone.
        std::stop_callback hangUp(task.stopToken(), [connection] { connection->close(); });
        try {
            connection->setIdleTimeout(idle);
            Sync::FramedChannel channel(*connection, pace);
            // No key callback: a key a phone offers is never taken.
            received = Sync::SyncSession::receive(channel, database, root, true);
            Sync::SyncSession::send(channel, database, root, key);
            connection->close();
            if (key)
                task.post([this] { options_.keyWasShared(); });
            task.postIfCurrent([this] { setState(State::of(State::Kind::normalizing)); });
            Sync::ReceivedMediaNormalizer::run(database, root, task.stopToken());
            stranded = static_cast<std::int64_t>(
                Sync::LibraryTransfer(database, root).swingsMissingMedia().size());
        } catch (const SwingModel::CancellationError&) {
            connection->close();
            return;
        } catch (const std::exception& e) {
            connection->close();
            task.postIfCurrent([this, text = "The transfer stopped: " + failureText(e)] {
                setState(State::failed(text));
            });
            return;
        }
        const double megabytes = static_cast<double>(received.mediaBytes) / 1048576.0;
        task.postIfCurrent([this, rows = received.rows, megabytes, stranded] {
            setState(State::finished(rows, megabytes, stranded));
        });
    };
    // Closing the sheet deletes the receiver, which hangs up on the phone and never waits for a
    // step that cannot stop at once (a large offer being read, the merge, the re-rendering).
    startTask(std::move(sync), {}, WhenDeleted::leave);
}

} // namespace App
