/*
 * Carries a byte stream over TLS 1.2 with a pre-shared key, on a non-blocking socket whose waits
 * are bounded. A connection is made by dialling or from an accepted socket, must pass start, and
 * can then send and receive. OpenSSL reaches the socket through a custom BIO, which waits in Io;
 * Io also records why a wait or a call failed, and fail turns that record into an exception.
 * ioMutex_ lets one handshake, send or receive run at a time, while close can interrupt them from
 * another thread.
 */
#include "Sync/SyncConnection.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Sync {

using Clock = std::chrono::steady_clock;

// The state the BIO callbacks share with the connection. The closed flag is atomic because close
// may set it while another thread is inside wait.
struct SyncConnection::Io {
    int fd = -1;
    std::atomic<bool> closed{false};
    /// The end of the handshake or of the frame under way; each wait is also cut at the idle
    /// limit.
    Clock::time_point deadline = Clock::time_point::max();
    std::chrono::milliseconds idle{defaultIdleTimeout};
    bool timedOut = false;
    /// The time out came from the deadline, not from the idle limit.
    bool deadlinePassed = false;
    int lastErrno = 0;

    // Forgets the previous call's outcome along with its limits, so an old time out is not blamed
    // for a new failure.
    void reset(Clock::time_point until, std::chrono::milliseconds idleLimit)
    {
        deadline = until;
        idle = idleLimit;
        timedOut = false;
        deadlinePassed = false;
        lastErrno = 0;
    }

    // Waits until the socket is ready for `events`; false when the time is up or it is closed.
    bool wait(short events)
    {
        for (;;) {
            if (closed)
                return false;
            // The shorter of the two limits applies, and byDeadline remembers which it was. With
            // an idle limit of 30 s and 12 s left, the wait is 12 s and counts as the deadline's;
            // with 40 s left it is 30 s and counts as idling.
            auto limit = idle;
            bool byDeadline = false;
            if (deadline != Clock::time_point::max()) {
                // Rounding up keeps a remainder of 0.4 ms from becoming a wait of 0 that gives up
                // early.
                auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
                // A deadline already past must give 0, since poll takes a negative time as no
                // limit at all.
                left = std::max(left, std::chrono::milliseconds(0));
                byDeadline = left < limit;
                limit = std::min(limit, left);
            }
            pollfd p{fd, events, 0};
            int r = ::poll(&p, 1, static_cast<int>(limit.count()));
            if (r > 0)
                return true;
            if (r == 0) {
                timedOut = true;
                deadlinePassed = byDeadline;
                return false;
            }
            if (errno != EINTR) {
                lastErrno = errno;
                return false;
            }
        }
    }
};

namespace {

using Io = SyncConnection::Io;

// Acts like a blocking write for OpenSSL: a full socket is waited for here and not passed up as a
// retry. With the retry flags cleared, -1 is final, and the cause stands in Io.
int bioWrite(BIO* bio, const char* data, int length)
{
    auto* io = static_cast<Io*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    for (;;) {
        if (io->closed)
            return -1;
        // MSG_NOSIGNAL: a peer that went away gives an error here, never SIGPIPE.
        ssize_t n = ::send(io->fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!io->wait(POLLOUT))
                return -1;
            continue;
        }
        io->lastErrno = errno;
        return -1;
    }
}

// The mirror of bioWrite. The 0 that recv gives when the peer has ended its side is passed on as
// it is, with nothing recorded in Io, which is how receive later tells an end from a failure.
int bioRead(BIO* bio, char* out, int length)
{
    auto* io = static_cast<Io*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    for (;;) {
        // Tested on each round because close shuts the socket down, which ends a poll as ready,
        // not as failed.
        if (io->closed)
            return -1;
        ssize_t n = ::recv(io->fd, out, static_cast<size_t>(length), 0);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!io->wait(POLLIN))
                return -1;
            continue;
        }
        io->lastErrno = errno;
        return -1;
    }
}

// OpenSSL flushes during the handshake and needs a success. Nothing is buffered here, so there is
// nothing to do.
long bioControl(BIO*, int command, long, void*)
{
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int bioCreate(BIO* bio)
{
    // OpenSSL refuses to read or write through a BIO not marked as initialised.
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD* socketMethod()
{
    // Built once, on first use, and shared by the connections for the life of the process.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "sync socket");
        BIO_meth_set_write(m, bioWrite);
        BIO_meth_set_read(m, bioRead);
        BIO_meth_set_ctrl(m, bioControl);
        BIO_meth_set_create(m, bioCreate);
        return m;
    }();
    return method;
}

void setNonBlocking(int fd)
{
    // Without this flag send and recv would block in the kernel, out of reach of the limits that
    // Io::wait applies.
    int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    // Small writes go out at once instead of being held back to be joined with later ones.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

std::string openSslReason()
{
    unsigned long code = ERR_peek_last_error();
    if (!code)
        return {};
    const char* reason = ERR_reason_error_string(code);
    return reason ? reason : "";
}

} // namespace

// Called by OpenSSL during the server's handshake for the key that belongs to the client's
// identity. Returning 0 means there is no key, and the handshake fails.
unsigned int serverKey(SSL* ssl, const char* identity, unsigned char* psk, unsigned int maxLength)
{
    auto* self = static_cast<SyncConnection*>(SSL_get_app_data(ssl));
    if (!self || !identity || std::string_view(identity) != SyncService::identity || !self->key_)
        return 0;
    // The key source may hold the handshake back (after failed tries); that wait is not the
    // peer's, so it does not use up the handshake's time.
    const auto asked = Clock::now();
    auto key = self->key_();
    // If the key source takes 3 s, the deadline moves 3 s later. The unbounded value is left alone
    // because adding to it would overflow.
    if (self->io_->deadline != Clock::time_point::max())
        self->io_->deadline += Clock::now() - asked;
    if (!key || key->size() > maxLength)
        return 0;
    std::memcpy(psk, key->data(), key->size());
    OPENSSL_cleanse(key->data(), key->size());
    return static_cast<unsigned int>(PairingCode::Key().size());
}

unsigned int clientKey(SSL* ssl, const char*, char* identity, unsigned int maxIdentityLength,
                       unsigned char* psk, unsigned int maxLength)
{
    auto* self = static_cast<SyncConnection*>(SSL_get_app_data(ssl));
    // The extra byte is for the terminating zero that the identity must end with.
    if (!self || !self->key_ || SyncService::identity.size() + 1 > maxIdentityLength)
        return 0;
    auto key = self->key_();
    if (!key || key->size() > maxLength)
        return 0;
    std::memcpy(identity, SyncService::identity.data(), SyncService::identity.size());
    identity[SyncService::identity.size()] = '\0';
    std::memcpy(psk, key->data(), key->size());
    OPENSSL_cleanse(key->data(), key->size());
    return static_cast<unsigned int>(PairingCode::Key().size());
}

// The peer's hello has arrived: from now on the handshake has its whole time.
int clientHello(SSL* ssl, int*, void*)
{
    auto* self = static_cast<SyncConnection*>(SSL_get_app_data(ssl));
    if (self) {
        // Also tells start which message fits a time out: a silent peer or a slow one.
        self->heardFromPeer_ = true;
        self->io_->deadline = self->handshakeDeadline_;
    }
    return SSL_CLIENT_HELLO_SUCCESS;
}

std::shared_ptr<SSL_CTX> SyncService::makeContext(bool server)
{
    // The context frees itself through the shared pointer, also when a setting below is refused
    // and this throws.
    std::shared_ptr<SSL_CTX> context(
        SSL_CTX_new(server ? TLS_server_method() : TLS_client_method()), SSL_CTX_free);
    if (!context || SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(context.get(), TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_cipher_list(context.get(), std::string(cipher).c_str()) != 1 ||
        SSL_CTX_set_ciphersuites(context.get(), "") != 1)
        throw std::runtime_error("The secure connection settings were refused: " + openSslReason() +
                                 ".");
    // A peer that drops the connection without TLS's closing message ends the stream like one
    // that sends it: frames carry their own lengths, so nothing cut short is ever taken whole.
    SSL_CTX_set_options(context.get(), SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION |
                                           SSL_OP_NO_COMPRESSION | SSL_OP_NO_TICKET);
    // With neither a cache nor tickets no earlier session can be resumed, so a new connection has
    // to prove its key again.
    SSL_CTX_set_session_cache_mode(context.get(), SSL_SESS_CACHE_OFF);
    if (server) {
        SSL_CTX_set_psk_server_callback(context.get(), serverKey);
        SSL_CTX_set_client_hello_cb(context.get(), clientHello, nullptr);
    } else
        SSL_CTX_set_psk_client_callback(context.get(), clientKey);
    return context;
}

SyncConnection::SyncConnection() : io_(std::make_unique<Io>()) {}

// The order matters: close may still send TLS's goodbye and needs ssl_; SSL_free then releases the
// BIO with it. The descriptor is closed here because neither of them does so.
SyncConnection::~SyncConnection()
{
    close();
    if (ssl_)
        SSL_free(ssl_);
    if (io_->fd >= 0)
        ::close(io_->fd);
}

// Touches no network yet. The key is derived once and a copy is handed out when the handshake
// asks.
std::unique_ptr<SyncConnection> SyncConnection::dial(const std::string& host, std::uint16_t port,
                                                     const std::string& code)
{
    std::unique_ptr<SyncConnection> c(new SyncConnection());
    c->context_ = SyncService::makeContext(false);
    c->host_ = host;
    c->port_ = port;
    auto key = PairingCode::preSharedKey(code);
    c->key_ = [key] { return std::optional<PairingCode::Key>(key); };
    return c;
}

// Takes over the descriptor, which the destructor will close. The handshake is left to start.
std::unique_ptr<SyncConnection> SyncConnection::accepted(int fd, std::shared_ptr<SSL_CTX> context,
                                                         KeySource key)
{
    std::unique_ptr<SyncConnection> c(new SyncConnection());
    c->io_->fd = fd;
    setNonBlocking(fd);
    c->server_ = true;
    c->context_ = std::move(context);
    c->key_ = std::move(key);
    return c;
}

std::unique_ptr<SyncConnection> SyncConnection::connect(const std::string& host, std::uint16_t port,
                                                        const std::string& code,
                                                        std::chrono::milliseconds timeout)
{
    auto c = dial(host, port, code);
    c->start(timeout);
    return c;
}

// Tries the found addresses in order under one common deadline. A refused address leads to the
// next, but a time out ends the whole attempt.
void SyncConnection::connectSocket(Clock::time_point deadline)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (int r = ::getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &found))
        throw ConnectionError(ConnectionError::Case::failed,
                              std::string("The computer could not be found: ") + ::gai_strerror(r) +
                                  ".");
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(found, ::freeaddrinfo);
    int lastError = ECONNREFUSED;
    for (addrinfo* a = found; a; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        setNonBlocking(fd);
        // Set before connecting, since wait polls this descriptor; on success it stays as the
        // connection's socket.
        io_->fd = fd;
        io_->reset(deadline, idleTimeout_.load());
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0)
            return;
        if (errno == EINPROGRESS && io_->wait(POLLOUT)) {
            // Becoming writable only says that the attempt is over. SO_ERROR tells whether it
            // succeeded.
            int error = 0;
            socklen_t size = sizeof error;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
            if (error == 0)
                return;
            lastError = error;
        } else if (io_->timedOut) {
            ::close(fd);
            io_->fd = -1;
            throw ConnectionError(ConnectionError::Case::timedOut,
                                  "The connection timed out before it was ready.");
        } else {
            lastError = errno;
        }
        ::close(fd);
        // Cleared so that the destructor does not close the same number again.
        io_->fd = -1;
    }
    throw ConnectionError(ConnectionError::Case::failed,
                          std::string("The computer could not be reached: ") +
                              std::strerror(lastError) + ".");
}

// Throws on every path. What Io recorded comes before OpenSSL's own reason, which after a failed
// wait would only be a consequence. Time outs are tested first, deadline before idle limit, to
// name the right one.
void SyncConnection::fail(const char* during)
{
    std::string reason = openSslReason();
    ERR_clear_error();
    if (io_->timedOut && io_->deadlinePassed)
        throw ConnectionError(ConnectionError::Case::timedOut,
                              std::string("The other device was too slow while ") + during + ".");
    if (io_->timedOut)
        throw ConnectionError(ConnectionError::Case::timedOut,
                              std::string("The other device stopped answering while ") + during +
                                  ".");
    if (io_->closed)
        throw ConnectionError(ConnectionError::Case::failed, "The connection was closed.");
    if (io_->lastErrno)
        throw ConnectionError(ConnectionError::Case::failed,
                              std::string("The connection failed while ") + during + ": " +
                                  std::strerror(io_->lastErrno) + ".");
    throw ConnectionError(ConnectionError::Case::failed,
                          std::string("The connection failed while ") + during +
                              (reason.empty() ? "." : ": " + reason + "."));
}

// Brings the connection to ready, or closes it and throws. On a connection that is already ready
// it does nothing.
void SyncConnection::start(std::chrono::milliseconds timeout)
{
    std::lock_guard lock(ioMutex_);
    if (ready_)
        return;
    const auto deadline = Clock::now() + timeout;
    // Kept for clientHello, which restores it when the first message arrives. With 60 s in all and
    // 10 s for the hello, a silent peer is dropped after 10 s, while one that speaks after 3 s has
    // until second 60.
    handshakeDeadline_ = deadline;
    try {
        if (!server_)
            connectSocket(deadline);
        ssl_ = SSL_new(context_.get());
        BIO* bio = ssl_ ? BIO_new(socketMethod()) : nullptr;
        if (!bio)
            throw ConnectionError(ConnectionError::Case::failed,
                                  "The secure connection could not be set up.");
        BIO_set_data(bio, io_.get());
        // One BIO serves both directions, and ssl_ owns it from here on.
        SSL_set_bio(ssl_, bio, bio);
        // The key and hello callbacks find the connection through this pointer, so it must be set
        // before the handshake begins.
        SSL_set_app_data(ssl_, this);
        // Until the peer's hello arrives, only the hello's time counts.
        const auto helloDeadline =
            server_ && helloTimeout_ ? std::min(deadline, Clock::now() + *helloTimeout_) : deadline;
        io_->reset(helloDeadline, timeout);
        ERR_clear_error();
        int r = server_ ? SSL_accept(ssl_) : SSL_connect(ssl_);
        if (r != 1) {
            if (io_->timedOut && server_ && !heardFromPeer_)
                throw ConnectionError(ConnectionError::Case::timedOut,
                                      "The other device sent nothing to pair with.");
            if (io_->timedOut)
                throw ConnectionError(ConnectionError::Case::timedOut,
                                      "The connection timed out before it was ready.");
            if (io_->closed)
                throw ConnectionError(ConnectionError::Case::failed,
                                      "The connection was closed before it was ready.");
            // Different codes give different keys, which TLS reports as a protocol error and not
            // as a socket failure.
            if (SSL_get_error(ssl_, r) == SSL_ERROR_SSL) {
                ERR_clear_error();
                throw ConnectionError(ConnectionError::Case::handshakeFailed,
                                      "The devices could not be paired: the code typed on the "
                                      "iPhone does not match.");
            }
            fail("pairing");
        }
        // The handshake's limits end here; each send or receive sets its own.
        io_->reset(Clock::time_point::max(), idleTimeout_.load());
        ready_ = true;
    } catch (...) {
        close(); // not ready, so it takes no lock of its own
        throw;
    }
}

// Holds the lock until the whole buffer is written, so buffers from two threads never mix. A
// receive waiting in another thread holds a send back too.
void SyncConnection::send(ByteView bytes)
{
    std::lock_guard lock(ioMutex_);
    if (!ready_)
        throw ConnectionError(ConnectionError::Case::failed, "The connection is not ready.");
    io_->reset(deadline_, idleTimeout_.load());
    std::size_t at = 0;
    while (at < bytes.size()) {
        ERR_clear_error();
        std::size_t written = 0;
        int r = SSL_write_ex(ssl_, bytes.data() + at, bytes.size() - at, &written);
        if (r != 1)
            fail("sending");
        // Continues after the part already taken; an empty buffer never enters the loop.
        at += written;
    }
}

std::optional<ByteView> SyncConnection::receive()
{
    std::lock_guard lock(ioMutex_);
    if (!ready_)
        throw ConnectionError(ConnectionError::Case::failed, "The connection is not ready.");
    io_->reset(deadline_, idleTimeout_.load());
    // Sized on first use and then reused, so the returned view is overwritten by the next receive.
    if (readBuffer_.size() != receiveLimit)
        readBuffer_.resize(receiveLimit);
    ERR_clear_error();
    std::size_t read = 0;
    if (SSL_read_ex(ssl_, readBuffer_.data(), readBuffer_.size(), &read) == 1)
        return ByteView(readBuffer_.data(), read);
    int error = SSL_get_error(ssl_, 0);
    // Either TLS's closing message arrived, or the socket ended without a time out, a close or a
    // system error on record. Both count as the end of the stream; the rest goes to fail.
    if (error == SSL_ERROR_ZERO_RETURN ||
        (error == SSL_ERROR_SYSCALL && !io_->timedOut && !io_->closed && !io_->lastErrno)) {
        ERR_clear_error();
        return std::nullopt;
    }
    fail("receiving");
}

// Waits for a call under way and governs the next one, as send and receive copy the deadline when
// they begin.
void SyncConnection::setDeadline(Clock::time_point deadline)
{
    std::lock_guard lock(ioMutex_);
    deadline_ = deadline;
}

// Can be called from any thread and more than once; later calls return at once. The descriptor
// stays open until the destructor, so its number cannot be reused under a thread still waiting on
// it.
void SyncConnection::close()
{
    std::lock_guard lock(closeMutex_);
    if (io_->closed)
        return;
    // Say goodbye in TLS when nothing else is using the connection; never wait long for it.
    if (ready_ && ssl_ && ioMutex_.try_lock()) {
        io_->reset(Clock::now() + std::chrono::milliseconds(500), std::chrono::milliseconds(500));
        ERR_clear_error();
        // Called once, this sends the goodbye without waiting for the peer's answer.
        SSL_shutdown(ssl_);
        ERR_clear_error();
        ioMutex_.unlock();
    }
    // Set only after the goodbye, which bioWrite would otherwise refuse, and before the shutdown,
    // so that a thread woken by it finds the flag.
    io_->closed = true;
    if (io_->fd >= 0)
        ::shutdown(io_->fd, SHUT_RDWR);
}

} // namespace Sync
