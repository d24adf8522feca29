#pragma once

#include "Coaching/HttpTransport.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>

namespace Coaching {

/// HTTPS over libcurl: no other scheme, no redirects (the key would follow them), certificates
/// verified, and a reply larger than the cap refused instead of held in memory.
class CurlTransport final : public HttpTransport {
public:
    struct Options {
        /// Certificate authorities to trust instead of the system's.
        std::optional<std::filesystem::path> certificateAuthorities;
        std::size_t maximumReplyBytes = 16 * 1024 * 1024;
    };

    CurlTransport() : CurlTransport(Options{}) {}
    explicit CurlTransport(Options options);

    /// The process-wide transport with the system's certificate authorities.
    static std::shared_ptr<HttpTransport> shared();

    HttpResponse post(const HttpRequest& request, std::stop_token stop) override;

private:
    Options options_;
};

} // namespace Coaching
