#pragma once

#include "Persistence/SecretBackend.h"

namespace Persistence {

/// Items in the user's default keyring through the Secret Service (libsecret), with the
/// attributes "service" and "account". The keyring has no accessibility rule of its own: its
/// items can be read while the user's keyring is unlocked.
class LibsecretBackend : public SecretBackend {
public:
    Result add(const std::string& service, const std::string& account, const std::string& bytes,
               std::optional<SecretAccessibility> accessibility) override;
    Result update(const std::string& service, const std::string& account, const std::string& bytes,
                  std::optional<SecretAccessibility> accessibility) override;
    Result remove(const std::string& service, const std::string& account) override;
    Result copyData(const std::string& service, const std::string& account,
                    std::string& bytes) override;
};

} // namespace Persistence
