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
#include <unordered_map>
#include <utility>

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

/// One incoming connection while its handshake runs.
struct SyncListener::Attempt {
    std::string address;
    /// Arrival order: among addresses equally placed, the earlier goes first.
    std::uint64_t order = 0;
    SyncConnection* connection = nullptr;
    bool done = false;
    /// Closed by the listener to make room; whatever became of it counts for nothing.
    bool dropped = false;
    bool waitingForKey = false;
    /// Given the key: which allowance its try was drawn from.
    enum class Lane { none, fresh, guessing };
    Lane lane = Lane::none;
};

/// The code, its key and its age; each address's handshakes, failed tries and hold-back; the
/// allowances that pace tries across addresses; whether a paired phone has its turn. Shared
/// with the handshakes, which ask it for the key.
struct SyncListener::Pairing {
    using TimePoint = Clock::TimePoint;
    using Lane = Attempt::Lane;

    /// Tries drawn from a shared allowance: a few at once, then one per interval.
    struct Allowance {
        int capacity = 1;
        std::chrono::milliseconds interval{};
        int tokens = 0;
        TimePoint since{};

        void refill(TimePoint now)
        {
            if (tokens >= capacity || interval.count() <= 0) {
                tokens = capacity;
                since = now;
                return;
            }
            const auto earned = (now - since) / interval;
            if (earned <= 0)
                return;
            if (earned >= capacity - tokens) {
                tokens = capacity;
                since = now;
            } else {
                tokens += static_cast<int>(earned);
                since += earned * interval;
            }
        }
        TimePoint nextAt(TimePoint now) const { return tokens > 0 ? now : since + interval; }
        void giveBack() { tokens = std::min(capacity, tokens + 1); }
    };

    /// What is known of one peer address.
    struct Peer {
        int pending = 0;
        /// A handshake from here holds the key: one try at a time per address.
        bool trying = false;
        /// Failed tries since its last pairing; an address with none draws on the fresh
        /// allowance.
        int failures = 0;
        int backOffs = 0;
        TimePoint nextTryAt{};
        /// When it was last heard of, in the order of events (arrivals and ends).
        std::uint64_t lastSeen = 0;
    };

    std::mutex mutex;
    std::string code;
    PairingCode::Key key{};
    TimePoint madeAt;
    int failures = 0;
    int failuresAllowed = 20;
    std::chrono::milliseconds lifetime{};
    std::function<void(const std::string&)> changed;
    std::shared_ptr<Clock> clock;

    std::chrono::milliseconds firstBackOff{};
    std::chrono::milliseconds longestBackOff{};
    Allowance fresh;
    Allowance guessing;
    std::unordered_map<std::string, Peer> peers;

    /// A paired phone has its turn.
    bool busy = false;
    bool stopping = false;
    struct Handshake {
        std::jthread thread;
        std::shared_ptr<Attempt> attempt;
    };
    std::list<Handshake> handshakes;
    /// Counts arrivals and ends of handshakes: the order of events.
    std::uint64_t events = 0;
    /// Woken whenever a try may have become possible.
    std::condition_variable gate;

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

    Allowance& allowance(Lane lane) { return lane == Lane::guessing ? guessing : fresh; }
    static Lane laneOf(const Peer& peer)
    {
        return peer.failures > 0 ? Lane::guessing : Lane::fresh;
    }

    // With the mutex held: whether `attempt` may try now, as far as its own address goes.
    bool ready(const Attempt& attempt, TimePoint now) const
    {
        const auto& peer = peers.at(attempt.address);
        return !peer.trying && now >= peer.nextTryAt;
    }

    // With the mutex held: `attempt` comes first among those ready to draw on its allowance:
    // the address with the fewest failed tries, then the earliest arrival. A golfer who mistyped
    // once goes before an address that keeps guessing.
    bool firstInLine(const Attempt& attempt, TimePoint now) const
    {
        const auto& mine = peers.at(attempt.address);
        for (const auto& h : handshakes) {
            const Attempt& other = *h.attempt;
            if (&other == &attempt || !other.waitingForKey || other.done || other.dropped ||
                !ready(other, now))
                continue;
            const auto& theirs = peers.at(other.address);
            if (laneOf(theirs) != laneOf(mine))
                continue;
            if (theirs.failures < mine.failures ||
                (theirs.failures == mine.failures && other.order < attempt.order))
                return false;
        }
        return true;
    }

    /// The key for one handshake's try: waits until its address may try again and its turn
    /// on the allowance comes. Nothing once stopping or once the handshake was dropped.
    std::optional<PairingCode::Key> takeKey(Attempt& attempt)
    {
        std::unique_lock lock(mutex);
        attempt.waitingForKey = true;
        for (;;) {
            if (stopping || attempt.dropped) {
                attempt.waitingForKey = false;
                return std::nullopt;
            }
            const auto now = clock->now();
            auto& peer = peers.at(attempt.address);
            auto until = TimePoint::max();
            if (!peer.trying) {
                const Lane lane = laneOf(peer);
                auto& pool = allowance(lane);
                pool.refill(now);
                if (now < peer.nextTryAt || pool.tokens == 0) {
                    until = std::max(peer.nextTryAt, pool.nextAt(now));
                } else if (firstInLine(attempt, now)) {
                    --pool.tokens;
                    peer.trying = true;
                    attempt.lane = lane;
                    attempt.waitingForKey = false;
                    gate.notify_all();
                    return key;
                }
                // Otherwise the one ahead takes this turn and wakes the rest.
            }
            clock->waitUntil(lock, gate, until);
        }
    }

    /// The try of `attempt` ended. A pairing is no guess: its allowance is given back and its
    /// address starts afresh. A failure holds that address back, twice as long as the time
    /// before (up to the longest), and counts against the code, which is replaced after many;
    /// a replaced code keeps every hold-back, or guessing would gain a fast start with each.
    void keyReturned(Attempt& attempt, bool paired)
    {
        std::string renewed;
        {
            std::lock_guard lock(mutex);
            if (attempt.lane == Lane::none)
                return;
            const Lane lane = std::exchange(attempt.lane, Lane::none);
            auto& peer = peers.at(attempt.address);
            peer.trying = false;
            if (paired) {
                peer.failures = 0;
                peer.backOffs = 0;
                peer.nextTryAt = {};
                allowance(lane).giveBack();
            } else if (!stopping) {
                auto delay = firstBackOff;
                for (int i = 0; i < peer.backOffs && delay < longestBackOff; ++i)
                    delay *= 2;
                delay = std::min(delay, longestBackOff);
                if (delay < longestBackOff)
                    ++peer.backOffs;
                peer.nextTryAt = clock->now() + delay;
                ++peer.failures;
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
        }
        announce(renewed);
    }

    // With the mutex held: forgets the address quiet longest among those with nothing under
    // way, one that never failed first. False when every address is busy.
    bool forgetOne()
    {
        auto chosen = peers.end();
        for (auto it = peers.begin(); it != peers.end(); ++it) {
            if (it->second.pending > 0 || it->second.trying)
                continue;
            if (chosen == peers.end() ||
                std::pair(it->second.failures > 0, it->second.lastSeen) <
                    std::pair(chosen->second.failures > 0, chosen->second.lastSeen))
                chosen = it;
        }
        if (chosen == peers.end())
            return false;
        peers.erase(chosen);
        return true;
    }

    // With the mutex held: the handshakes of `address` under way and not dropped.
    int underWay(const std::string& address) const
    {
        int count = 0;
        for (const auto& h : handshakes)
            count += !h.attempt->done && !h.attempt->dropped && h.attempt->address == address;
        return count;
    }

    // With the mutex held: closes the oldest handshake that is not trying the code, of
    // `address` when given, else of the address with the most under way provided it has more
    // than `address` has. False when there is none.
    bool dropOldest(const std::string& address, bool ofThatAddress)
    {
        const int mine = underWay(address);
        Attempt* victim = nullptr;
        int most = ofThatAddress ? 0 : mine;
        for (const auto& h : handshakes) {
            Attempt& a = *h.attempt;
            if (a.done || a.dropped || a.lane != Lane::none || !a.connection ||
                (ofThatAddress && a.address != address))
                continue;
            const int theirs = underWay(a.address);
            if (theirs > most || (victim && theirs == most && a.order < victim->order)) {
                victim = &a;
                most = theirs;
            }
        }
        if (!victim)
            return false;
        victim->dropped = true;
        victim->connection->close();
        gate.notify_all();
        return true;
    }

    /// Joins the handshakes that have ended.
    void reap()
    {
        std::list<Handshake> ended;
        {
            std::lock_guard lock(mutex);
            for (auto it = handshakes.begin(); it != handshakes.end();) {
                auto next = std::next(it);
                if (it->attempt->done)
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
    const auto now = pairing_->clock->now();
    pairing_->fresh = {std::max(1, options_.freshBurst), options_.freshInterval,
                       std::max(1, options_.freshBurst), now};
    pairing_->guessing = {std::max(1, options_.guessBurst), options_.guessInterval,
                          std::max(1, options_.guessBurst), now};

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
        ::listen(fd_, 64) != 0) {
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
            if (h.attempt->connection)
                h.attempt->connection->close();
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

namespace {

// The peer's address as text: each address has its own share of the handshakes and of the
// hold-back.
std::string addressText(const sockaddr_storage& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr, text,
                    sizeof text);
    else if (address.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr, text,
                    sizeof text);
    return text;
}

} // namespace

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
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        int peer = ::accept4(fd_, reinterpret_cast<sockaddr*>(&address), &size, SOCK_CLOEXEC);
        if (peer < 0)
            continue;
        admit(peer, addressText(address));
    }
}

void SyncListener::admit(int peer, const std::string& address)
{
    auto pairing = pairing_;
    std::lock_guard lock(pairing->mutex);
    // One phone at a time: while a paired one has its turn the rest are turned away at once.
    if (pairing->busy) {
        ::close(peer);
        return;
    }
    auto known = pairing->peers.find(address);
    if (known == pairing->peers.end()) {
        if (pairing->peers.size() >= std::size_t(std::max(1, options_.addressesRemembered)) &&
            !pairing->forgetOne()) {
            ::close(peer);
            return;
        }
        known = pairing->peers.emplace(address, Pairing::Peer{}).first;
    }
    auto& record = known->second;
    record.lastSeen = ++pairing->events;
    // An address's own handshakes are all it can hold up, and its newest connection goes
    // first: a phone that dials again is never kept out by its own earlier tries.
    std::size_t underWay = 0;
    for (const auto& h : pairing->handshakes)
        underWay += !h.attempt->done && !h.attempt->dropped;
    if (pairing->underWay(address) >= std::max(1, options_.pendingHandshakesPerAddress)) {
        if (!pairing->dropOldest(address, true)) {
            ::close(peer);
            return;
        }
        --underWay;
    }
    if (underWay >= std::size_t(std::max(1, options_.pendingHandshakes)) &&
        !pairing->dropOldest(address, false)) {
        ::close(peer);
        return;
    }
    auto attempt = std::make_shared<Attempt>();
    attempt->address = address;
    attempt->order = pairing->events;
    auto connection = SyncConnection::accepted(
        peer, context_, [pairing, attempt] { return pairing->takeKey(*attempt); });
    attempt->connection = connection.get();
    ++record.pending;
    auto& h = pairing->handshakes.emplace_back();
    h.attempt = attempt;
    h.thread = std::jthread(
        [this, attempt, c = std::move(connection)]() mutable { handshake(std::move(c), attempt); });
}

void SyncListener::handshake(std::unique_ptr<SyncConnection> connection,
                             std::shared_ptr<Attempt> attempt)
{
    auto pairing = pairing_;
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
    pairing->keyReturned(*attempt, !failure);

    bool handOver = false;
    bool report = false;
    {
        std::lock_guard lock(pairing->mutex);
        attempt->connection = nullptr;
        attempt->done = true;
        auto& record = pairing->peers.at(attempt->address);
        --record.pending;
        record.lastSeen = ++pairing->events;
        if (!failure && !pairing->busy && !pairing->stopping) {
            pairing->busy = true;
            handOver = true;
        }
        report = failure && !attempt->dropped && !pairing->stopping;
    }
    if (failure) {
        if (report && connection->heardFromPeer() && options_.handshakeFailed)
            options_.handshakeFailed(*failure);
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
