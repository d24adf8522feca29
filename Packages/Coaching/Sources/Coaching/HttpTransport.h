#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace Coaching {

struct HttpRequest {
    /// An https address.
    std::string url;
    /// Sent in this order, after the transport's own (Host, Content-Length).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    /// For the whole exchange, connecting included.
    std::chrono::milliseconds timeout{180'000};
};

struct HttpResponse {
    std::int64_t status = 0;
    std::string body;
};

/// The request could not be carried, or its reply not received whole; `what()` says why in
/// words for the user, and `detail()` in the transport's own (a host name, a resolver's or a
/// TLS library's message), which is for the log, never for the golfer.
class TransportError : public std::runtime_error {
public:
    enum class Kind { timedOut, unreachable, insecure, replyTooLarge, incomplete, failed };

    TransportError(Kind kind, const std::string& text, std::string detail = {})
        : std::runtime_error(text), kind_(kind), detail_(std::move(detail))
    {
    }
    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }

private:
    Kind kind_;
    std::string detail_;
};

/// Carries one POST and waits for its whole reply. Safe to call from several threads at once.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;

    /// Blocks the calling (worker) thread. Throws TransportError, or SwingModel::CancellationError
    /// soon after `stop` is requested.
    virtual HttpResponse post(const HttpRequest& request, std::stop_token stop) = 0;
};

} // namespace Coaching
