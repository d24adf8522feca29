#pragma once

#include "Persistence/SecretBackend.h"

#include <cstdint>

using GError = struct _GError;

namespace Persistence {

/// Items in the user's default keyring through the Secret Service (libsecret), with the
/// attributes "service" and "account". The keyring has no accessibility rule of its own: its
/// items can be read while the user's keyring is unlocked.
///
/// A locked keyring is asked to unlock (the desktop's prompt) before an item is read, replaced
/// or removed; one that stays locked, because the prompt was cancelled or could not be shown,
/// answers `SecretStatus::locked`, never "no item": a key behind it is still there. A session
/// with no keyring running answers `SecretStatus::notAvailable`.
class LibsecretBackend : public SecretBackend {
public:
    /// The status of a failure the secret service reported: no keyring running (no session
    /// bus, no service on it, one that could not be started), a keyring that stayed locked, or
    /// any other refusal (`SecretStatus::serviceFailure`).
    static std::int32_t statusOf(const GError* error);
    /// The status of a failure to store an item: as `statusOf`, except that a keyring the
    /// desktop was asked to create and never made (its prompt cancelled, so the item had no
    /// collection to go to) is `SecretStatus::cancelled`.
    static std::int32_t storeStatusOf(const GError* error);

    Result add(const std::string& service, const std::string& account, const std::string& bytes,
               std::optional<SecretAccessibility> accessibility) override;
    Result update(const std::string& service, const std::string& account, const std::string& bytes,
                  std::optional<SecretAccessibility> accessibility) override;
    Result remove(const std::string& service, const std::string& account) override;
    Result copyData(const std::string& service, const std::string& account,
                    std::string& bytes) override;
};

} // namespace Persistence
