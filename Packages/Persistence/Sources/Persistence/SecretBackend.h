#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Persistence {

/// Status codes of secret operations: 0 is success and `itemNotFound` means there is no item
/// for that service and account; every other value is a failure.
struct SecretStatus {
    static constexpr std::int32_t success = 0;
    static constexpr std::int32_t itemNotFound = -25300;
    /// The secret service refused the request; its own words are in the result's message.
    static constexpr std::int32_t serviceFailure = -25293;
    /// The keyring is locked and stayed locked: its unlock prompt was cancelled or could not be
    /// shown. Nothing was read, stored or removed.
    static constexpr std::int32_t locked = -25308;
    /// No keyring answers at all: no secret service runs on the session (or there is no
    /// session bus).
    static constexpr std::int32_t notAvailable = -25291;
    /// There was no keyring to store the item in, the desktop asked to create one, and the
    /// person cancelled: nothing was stored.
    static constexpr std::int32_t cancelled = -128;
};

/// When an item may be read. Stores that have no such rule ignore it.
enum class SecretAccessibility { whenUnlocked, afterFirstUnlock };

/// One generic-password item per service and account, in some secret store. The operations
/// mirror a keyring's add, update, delete and look-up; the stores built on it decide what to
/// do with each status.
class SecretBackend {
public:
    struct Result {
        std::int32_t status = SecretStatus::success;
        std::string message; // the store's own words for a failure
    };

    virtual ~SecretBackend() = default;

    /// Creates the item; fails when the store cannot.
    virtual Result add(const std::string& service, const std::string& account,
                       const std::string& bytes,
                       std::optional<SecretAccessibility> accessibility) = 0;
    /// Replaces an existing item's bytes (and accessibility when given); `itemNotFound` when
    /// there is none.
    virtual Result update(const std::string& service, const std::string& account,
                          const std::string& bytes,
                          std::optional<SecretAccessibility> accessibility) = 0;
    /// Deletes the item; `itemNotFound` when there is none.
    virtual Result remove(const std::string& service, const std::string& account) = 0;
    /// Reads the item's bytes into `bytes`; `itemNotFound` when there is none.
    virtual Result copyData(const std::string& service, const std::string& account,
                            std::string& bytes) = 0;
    /// Whether the item exists, without asking for anything to be unlocked: success when it
    /// can be read now, `locked` when it is there behind a locked keyring, `itemNotFound` when
    /// there is none. Stores with nothing to unlock answer as `copyData` does.
    virtual Result find(const std::string& service, const std::string& account)
    {
        std::string ignored;
        return copyData(service, account, ignored);
    }

    /// The Secret Service of the user's session (libsecret), shared by the process.
    static std::shared_ptr<SecretBackend> system();
};

} // namespace Persistence
