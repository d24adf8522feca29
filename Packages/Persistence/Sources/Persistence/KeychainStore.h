#pragma once

#include "Persistence/SecretBackend.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace Persistence {

/// The application's one place for secrets: one item per service and account in the user's
/// keyring, never in the library, the user defaults or a file. The application builds it with
/// its bundle identifier as the service and keeps the coaching service key under the account
/// "anthropic.apiKey".
class KeychainStore {
public:
    /// The keyring refused an operation. Reads as "denied(<status>)"; the keyring's own words,
    /// when it gave any, are in `detail()`.
    class Failure : public std::runtime_error {
    public:
        explicit Failure(std::int32_t status, const std::string& message = {});
        std::int32_t status() const { return status_; }
        const std::string& detail() const { return detail_; }
        bool operator==(const Failure& other) const { return status_ == other.status_; }

    private:
        std::int32_t status_;
        std::string detail_;
    };

    static constexpr const char* coachingKeyAccount = "anthropic.apiKey";

    explicit KeychainStore(std::string service,
                           std::shared_ptr<SecretBackend> backend = SecretBackend::system());

    const std::string& service() const { return service_; }

    /// Stores the value trimmed of white space and line breaks at both ends, replacing any
    /// stored one; an empty trimmed value deletes the item instead.
    void set(const std::string& value, const std::string& account) const;
    /// Deletes the item; a missing item is no failure.
    void remove(const std::string& account) const;
    /// Whether the item exists; any failure reads as false.
    bool hasSecret(const std::string& account) const;
    /// The keyring's own answer to whether the item exists, without asking for it to be
    /// unlocked: `SecretStatus::success` when it does, `itemNotFound` when it does not, or why
    /// it could not say: `locked` (the item is there, behind a locked keyring), `notAvailable`,
    /// or another failure.
    std::int32_t lookUp(const std::string& account) const;
    /// The stored text, or nothing when there is none, it cannot be read, or it is not UTF-8.
    std::optional<std::string> secret(const std::string& account) const;
    /// As above, with the keyring's status of the read in `status` (`success` for stored text
    /// that is not UTF-8 too).
    std::optional<std::string> secret(const std::string& account, std::int32_t& status) const;

private:
    std::string service_;
    std::shared_ptr<SecretBackend> backend_;
};

/// A simpler store with the service fixed to the bundle identifier: values are stored as given
/// (an empty one too), and reading replaces invalid UTF-8 instead of refusing it.
struct SecretStore {
    class SecretError : public std::runtime_error {
    public:
        /// Reads as "unexpectedStatus(<status>)"; the store's own words are in `detail()`.
        explicit SecretError(std::int32_t status, const std::string& message = {});
        std::int32_t status() const { return status_; }
        const std::string& detail() const { return detail_; }
        bool operator==(const SecretError& other) const { return status_ == other.status_; }

    private:
        std::int32_t status_;
        std::string detail_;
    };

    static void set(const std::string& value, const std::string& account,
                    SecretBackend& backend = *SecretBackend::system());
    static std::optional<std::string> get(const std::string& account,
                                          SecretBackend& backend = *SecretBackend::system());
    static void remove(const std::string& account,
                       SecretBackend& backend = *SecretBackend::system());
};

} // namespace Persistence
