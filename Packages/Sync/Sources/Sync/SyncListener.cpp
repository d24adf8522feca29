#include "Sync/SyncListener.h"

#include "Sync/ServiceAdvertiser.h"

#include <openssl/crypto.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Sync {

namespace {

class SteadyClock final : public SyncListener::Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& woken,
                   TimePoint until) override
    {
        if (until == TimePoint::max())
            woken.wait(lock);
        else
            woken.wait_until(lock, until);
    }
};

} // namespace

/// The code, its key and its age; the failed handshakes against it and the hold-back they
/// earned; the handshakes under way and whether a paired phone has its turn. Shared with the
/// handshakes, which ask it for the key.
struct SyncListener::Pairing {
    using TimePoint = Clock::TimePoint;

    std::mutex mutex;
    std::string code;
    PairingCode::Key key{};
    TimePoint madeAt;
    int failures = 0;
    int failuresAllowed = 5;
    std::chrono::milliseconds lifetime{};
    std::function<void(const std::string&)> changed;
    std::shared_ptr<Clock> clock;

    /// A paired phone has its turn.
    bool busy = false;
    bool stopping = false;
    /// Handshakes under way, each on a thread of its own.
    struct Handshake {
        std::jthread thread;
        SyncConnection* connection = nullptr;
        bool done = false;
    };
    std::list<Handshake> handshakes;

    /// One handshake at a time is given the key, and after a failed one the next waits.
    std::condition_variable gate;
    bool keyOut = false;
    int backOffs = 0;
    TimePoint nextKeyAt{};
    std::chrono::milliseconds firstBackOff{};
    std::chrono::milliseconds longestBackOff{};

    ~Pairing() { OPENSSL_cleanse(key.data(), key.size()); }

    // Called with the mutex held; returns the new code for the caller to announce.
    std::string renewLocked()
    {
        code = PairingCode::generate();
        key = PairingCode::preSharedKey(code);
        madeAt = clock->now();
        failures = 0;
        return code;
    }
    void announce(const std::string& newCode)
    {
        if (!newCode.empty() && changed)
            changed(newCode);
    }

    /// The key for one handshake: waits while another holds it and until the hold-back after
    /// failures has passed. Nothing once stopping.
    std::optional<PairingCode::Key> takeKey()
    {
        std::unique_lock lock(mutex);
        while (!stopping && (keyOut || clock->now() < nextKeyAt))
            clock->waitUntil(lock, gate, keyOut ? TimePoint::max() : nextKeyAt);
        if (stopping)
            return std::nullopt;
        keyOut = true;
        return key;
    }

    /// The handshake that took the key ended. A failure holds the next one back, twice as long
    /// as the one before (up to the longest), and a few of them replace the code; a code
    /// replaced that way keeps the hold-back, or guessing would gain a fast start with each new
    /// code. A pairing starts afresh.
    void keyReturned(bool paired)
    {
        std::string renewed;
        {
            std::lock_guard lock(mutex);
            keyOut = false;
            if (paired) {
                backOffs = 0;
                nextKeyAt = {};
            } else {
                auto delay = firstBackOff;
                for (int i = 0; i < backOffs && delay < longestBackOff; ++i)
                    delay *= 2;
                delay = std::min(delay, longestBackOff);
                if (delay < longestBackOff)
                    ++backOffs;
                nextKeyAt = clock->now() + delay;
                if (++failures >= failuresAllowed)
                    renewed = renewLocked();
            }
        }
        gate.notify_all();
        announce(renewed);
    }

    void expireIfOld()
    {
        std::string renewed;
        {
            std::lock_guard lock(mutex);
            if (clock->now() - madeAt < lifetime)
                return;
            renewed = renewLocked();
            backOffs = 0;
            nextKeyAt = {};
        }
        gate.notify_all();
        announce(renewed);
    }

    /// Joins the handshakes that have ended.
    void reap()
    {
        std::list<Handshake> ended;
        {
            std::lock_guard lock(mutex);
            for (auto it = handshakes.begin(); it != handshakes.end();) {
                auto next = std::next(it);
                if (it->done)
                    ended.splice(ended.end(), handshakes, it);
                it = next;
            }
        }
        // Destroying them joins threads that are ending or ended.
    }
};

namespace {

std::string errorText(int error)
{
    return std::string(std::strerror(error)) + ".";
}

} // namespace

SyncListener::SyncListener(const std::string& code, Options options)
    : options_(std::move(options)), pairing_(std::make_shared<Pairing>())
{
    if (!PairingCode::isValid(code))
        throw ListenError("The pairing code is not six digits.");
    pairing_->clock = options_.clock ? options_.clock : std::make_shared<SteadyClock>();
    pairing_->code = code;
    pairing_->key = PairingCode::preSharedKey(code);
    pairing_->madeAt = pairing_->clock->now();
    pairing_->failuresAllowed = std::max(1, options_.failedHandshakesPerCode);
    pairing_->lifetime = options_.codeLifetime;
    pairing_->changed = options_.codeChanged;
    pairing_->firstBackOff = options_.firstBackOff;
    pairing_->longestBackOff = std::max(options_.firstBackOff, options_.longestBackOff);

    try {
        context_ = SyncService::makeContext(true);
    } catch (const std::exception& e) {
        throw ListenError(e.what());
    }

    sockaddr_storage address{};
    socklen_t addressSize = 0;
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    if (::inet_pton(AF_INET6, options_.bindAddress.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(options_.port);
        addressSize = sizeof(sockaddr_in6);
    } else if (::inet_pton(AF_INET, options_.bindAddress.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(options_.port);
        addressSize = sizeof(sockaddr_in);
    } else {
        throw ListenError("The address " + options_.bindAddress + " is not valid.");
    }

    fd_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0 && errno == EAFNOSUPPORT && options_.bindAddress == "::") {
        // A system without IPv6 listens on every IPv4 interface instead.
        address = {};
        v4->sin_family = AF_INET;
        v4->sin_port = htons(options_.port);
        v4->sin_addr.s_addr = htonl(INADDR_ANY);
        addressSize = sizeof(sockaddr_in);
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    }
    if (fd_ < 0)
        throw ListenError(errorText(errno));
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (address.ss_family == AF_INET6) {
        int zero = 0; // accept IPv4 peers on the same socket
        ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    }
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), addressSize) != 0 ||
        ::listen(fd_, 4) != 0) {
        int error = errno;
        ::close(fd_);
        throw ListenError(errorText(error));
    }
    sockaddr_storage bound{};
    socklen_t boundSize = sizeof bound;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &boundSize);
    port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        int error = errno;
        ::close(fd_);
        throw ListenError(errorText(error));
    }
    if (options_.advertise)
        advertiser_ = std::make_unique<ServiceAdvertiser>(options_.serviceName, port_);
}

SyncListener::~SyncListener()
{
    stop();
    ::close(fd_);
    ::close(wake_);
}

void SyncListener::start(std::function<void(std::unique_ptr<SyncConnection>)> onPeer)
{
    if (thread_.joinable())
        return;
    onPeer_ = std::move(onPeer);
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

void SyncListener::stop()
{
    if (!thread_.joinable())
        return;
    thread_.request_stop();
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
    thread_.join();
    std::list<Pairing::Handshake> handshakes;
    {
        std::lock_guard lock(pairing_->mutex);
        pairing_->stopping = true;
        for (auto& h : pairing_->handshakes)
            if (h.connection)
                h.connection->close();
        handshakes.swap(pairing_->handshakes);
    }
    pairing_->gate.notify_all();
    handshakes.clear(); // joins them; each ends at once now
    advertiser_.reset();
}

std::optional<std::uint16_t> SyncListener::port() const
{
    return port_;
}

std::string SyncListener::code() const
{
    std::lock_guard lock(pairing_->mutex);
    return pairing_->code;
}

std::optional<std::string> SyncListener::advertisingProblem() const
{
    return advertiser_ ? advertiser_->problem() : std::nullopt;
}

void SyncListener::run(std::stop_token stop)
{
    // Wakes at least once a second to retire an old code.
    while (!stop.stop_requested()) {
        pairing_->expireIfOld();
        pairing_->reap();
        pollfd watched[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
        int r = ::poll(watched, 2, 1000);
        if (r <= 0 || stop.stop_requested())
            continue;
        if (!(watched[0].revents & POLLIN))
            continue;
        int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            continue;
        auto pairing = pairing_;
        std::unique_ptr<SyncConnection> connection;
        {
            std::lock_guard lock(pairing->mutex);
            std::size_t pending = 0;
            for (const auto& h : pairing->handshakes)
                pending += h.done ? 0 : 1;
            // One phone at a time, and a few handshakes: the rest are turned away at once.
            if (pairing->busy || pending >= std::size_t(std::max(1, options_.pendingHandshakes))) {
                ::close(peer);
                continue;
            }
            auto tookKey = std::make_shared<std::atomic<bool>>(false);
            connection = SyncConnection::accepted(peer, context_, [pairing, tookKey] {
                auto key = pairing->takeKey();
                *tookKey = key.has_value();
                return key;
            });
            auto& h = pairing->handshakes.emplace_back();
            h.connection = connection.get();
            h.thread = std::jthread([this, tookKey, c = std::move(connection)]() mutable {
                handshake(std::move(c), *tookKey);
            });
        }
    }
}

void SyncListener::handshake(std::unique_ptr<SyncConnection> connection,
                             const std::atomic<bool>& tookKey)
{
    auto pairing = pairing_;
    auto* self = connection.get();
    connection->setHelloTimeout(options_.helloTimeout);
    std::optional<ConnectionError> failure;
    try {
        connection->start(options_.handshakeTimeout);
    } catch (const ConnectionError& e) {
        failure = e;
    } catch (const std::exception& e) {
        failure = ConnectionError(ConnectionError::Case::failed, e.what());
    }
    // Only a handshake that was given the key tried a code; one that fails before (a silent
    // peer, another protocol) costs the code nothing.
    if (tookKey)
        pairing->keyReturned(!failure);

    bool handOver = false;
    {
        std::lock_guard lock(pairing->mutex);
        for (auto& h : pairing->handshakes) {
            if (h.connection == self) {
                h.connection = nullptr;
                h.done = true;
            }
        }
        if (!failure && !pairing->busy && !pairing->stopping) {
            pairing->busy = true;
            handOver = true;
        }
    }
    if (failure) {
        if (connection->heardFromPeer() && options_.handshakeFailed) {
            bool stopping;
            {
                std::lock_guard lock(pairing->mutex);
                stopping = pairing->stopping;
            }
            if (!stopping)
                options_.handshakeFailed(*failure);
        }
        return;
    }
    if (!handOver)
        return; // another phone paired meanwhile, or the listener stopped
    connection->holdSlot(std::shared_ptr<void>(static_cast<void*>(pairing.get()), [pairing](void*) {
        std::lock_guard lock(pairing->mutex);
        pairing->busy = false;
    }));
    if (onPeer_)
        onPeer_(std::move(connection));
}

} // namespace Sync
