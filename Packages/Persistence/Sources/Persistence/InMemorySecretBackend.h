#pragma once

#include "Persistence/SecretBackend.h"

#include <map>
#include <mutex>
#include <utility>

namespace Persistence {

/// A secret store that lives in memory only, for tests and for places without a keyring. It
/// can be told to fail the next call of an operation with a given status.
class InMemorySecretBackend : public SecretBackend {
public:
    enum class Operation { add, update, remove, copyData };

    struct Item {
        std::string bytes;
        std::optional<SecretAccessibility> accessibility;
        bool operator==(const Item&) const = default;
    };

    Result add(const std::string& service, const std::string& account, const std::string& bytes,
               std::optional<SecretAccessibility> accessibility) override;
    Result update(const std::string& service, const std::string& account, const std::string& bytes,
                  std::optional<SecretAccessibility> accessibility) override;
    Result remove(const std::string& service, const std::string& account) override;
    Result copyData(const std::string& service, const std::string& account,
                    std::string& bytes) override;

    /// The next call of `operation` returns `status` and changes nothing.
    void failNext(Operation operation, std::int32_t status);

    std::optional<Item> item(const std::string& service, const std::string& account) const;
    std::size_t itemCount() const;
    /// How often each operation was called, failures included.
    int calls(Operation operation) const;

private:
    std::optional<Result> injected(Operation operation);

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, Item> items_;
    std::map<Operation, std::int32_t> failures_;
    std::map<Operation, int> calls_;
};

} // namespace Persistence
