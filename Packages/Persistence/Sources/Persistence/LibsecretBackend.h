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
/// or removed, never to say whether one is there (`find`); one that stays locked, because the
/// prompt was cancelled or could not be shown, answers `SecretStatus::locked`, never "no item":
/// a key behind it is still there. That holds for a keyring locked since it was loaded too,
/// whose items the service's search does not show: they are known by their attributes. A
/// session with no keyring running answers `SecretStatus::notAvailable`.
class LibsecretBackend : public SecretBackend {
public:
    /// The status of a failure the secret service reported: no keyring running (no session
    /// bus, no service on it, one that could not be started), a keyring that stayed locked, or
    /// any other refusal (`SecretStatus::serviceFailure`).
    static std::int32_t statusOf(const GError* error);
    /// The status of a failure to store an item in the default keyring: as `statusOf`, except
    /// that a keyring the desktop was asked to create and never made (its prompt cancelled, so
    /// the item had no collection to go to) is `SecretStatus::cancelled`.
    /// `defaultKeyringExists` is whether the service has a default keyring after the failure:
    /// gnome-keyring's answer for a missing one is told from another refusal by it.
    static std::int32_t storeStatusOf(const GError* error, bool defaultKeyringExists);

    Result add(const std::string& service, const std::string& account, const std::string& bytes,
               std::optional<SecretAccessibility> accessibility) override;
    Result update(const std::string& service, const std::string& account, const std::string& bytes,
                  std::optional<SecretAccessibility> accessibility) override;
    Result remove(const std::string& service, const std::string& account) override;
    Result copyData(const std::string& service, const std::string& account,
                    std::string& bytes) override;
    Result find(const std::string& service, const std::string& account) override;
};

} // namespace Persistence
