#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Sync {

/// Announces the listener on the local network as a DNS-SD service of type "_velloran._tcp"
/// through the Avahi daemon, best effort: without a daemon nothing is announced, and `problem`
/// says why, for the screen to tell the user.
class ServiceAdvertiser {
public:
    ServiceAdvertiser(const std::string& name, std::uint16_t port);
    ~ServiceAdvertiser();
    ServiceAdvertiser(const ServiceAdvertiser&) = delete;
    ServiceAdvertiser& operator=(const ServiceAdvertiser&) = delete;

    /// Why the computer may not be visible to the phone, or nothing while it is announced (or
    /// the announcement is still being set up).
    std::optional<std::string> problem() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace Sync
