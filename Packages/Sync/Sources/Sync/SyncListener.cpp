#include "Sync/SyncListener.h"

#include "Sync/ServiceAdvertiser.h"

#include <openssl/crypto.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Sync {

using Clock = std::chrono::steady_clock;

/// The code, its key and its age, the failed handshakes against it, and whether a connection is
/// open; shared with the connections, whose handshakes ask it for the key.
struct SyncListener::Pairing {
    std::mutex mutex;
    std::string code;
    PairingCode::Key key{};
    Clock::time_point madeAt;
    int failures = 0;
    bool busy = false;
    int failuresAllowed = 5;
    std::chrono::milliseconds lifetime{};
    std::function<void(const std::string&)> changed;

    ~Pairing() { OPENSSL_cleanse(key.data(), key.size()); }

    // Called with the mutex held; returns the new code for the caller to announce.
    std::string renewLocked()
    {
        code = PairingCode::generate();
        key = PairingCode::preSharedKey(code);
        madeAt = Clock::now();
        failures = 0;
        return code;
    }
    void announce(const std::string& newCode)
    {
        if (changed)
            changed(newCode);
    }

    std::optional<PairingCode::Key> currentKey()
    {
        std::lock_guard lock(mutex);
        return key;
    }

    void handshakeEnded(bool succeeded)
    {
        std::string renewed;
        {
            std::lock_guard lock(mutex);
            if (succeeded || ++failures < failuresAllowed)
                return;
            renewed = renewLocked();
        }
        announce(renewed);
    }

    void expireIfOld()
    {
        std::string renewed;
        {
            std::lock_guard lock(mutex);
            if (Clock::now() - madeAt < lifetime)
                return;
            renewed = renewLocked();
        }
        announce(renewed);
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
    pairing_->code = code;
    pairing_->key = PairingCode::preSharedKey(code);
    pairing_->madeAt = Clock::now();
    pairing_->failuresAllowed = std::max(1, options_.failedHandshakesPerCode);
    pairing_->lifetime = options_.codeLifetime;
    pairing_->changed = options_.codeChanged;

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
        pollfd watched[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
        int r = ::poll(watched, 2, 1000);
        if (r <= 0 || stop.stop_requested())
            continue;
        if (!(watched[0].revents & POLLIN))
            continue;
        int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            continue;
        {
            std::lock_guard lock(pairing_->mutex);
            if (pairing_->busy) {
                // One phone at a time: a second connection (or a second guesser) is turned away.
                ::close(peer);
                continue;
            }
            pairing_->busy = true;
        }
        auto pairing = pairing_;
        std::shared_ptr<void> lease(static_cast<void*>(pairing.get()), [pairing](void*) {
            std::lock_guard lock(pairing->mutex);
            pairing->busy = false;
        });
        auto connection = SyncConnection::accepted(
            peer, context_, [pairing] { return pairing->currentKey(); },
            [pairing](bool succeeded) { pairing->handshakeEnded(succeeded); }, std::move(lease));
        if (onPeer_)
            onPeer_(std::move(connection));
    }
}

} // namespace Sync
