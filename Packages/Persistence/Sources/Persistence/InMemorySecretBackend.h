#pragma once

#include "Persistence/SecretBackend.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

namespace Persistence {

/// A secret store that lives in memory only, for tests and for places without a keyring. It
/// can be told to fail the next call of an operation with a given status, and to hold every
/// call the way a keyring's unlock prompt does until the person answers it.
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

    /// The next call of `operation` returns `status` with `message` and changes nothing.
    void failNext(Operation operation, std::int32_t status,
                  std::string message = "injected failure");
    /// From now on every call returns `status` and changes nothing, the way a keyring that
    /// stays locked (`SecretStatus::locked`) or a session without one
    /// (`SecretStatus::notAvailable`) answers, until called again with nothing.
    void failEvery(std::optional<std::int32_t> status);

    /// From now on every call waits until `release()`, but never longer than `limit`, so a test
    /// whose caller wrongly waits on the call still ends.
    void hold(std::chrono::milliseconds limit = std::chrono::seconds(10));
    /// Lets the held calls, and every later one, go on.
    void release();
    /// How many calls are waiting in `hold` now.
    int heldCalls() const;

    std::optional<Item> item(const std::string& service, const std::string& account) const;
    std::size_t itemCount() const;
    /// How often each operation was called, failures included.
    int calls(Operation operation) const;

private:
    /// Counts the call, waits while held, and gives the injected failure if there is one.
    std::optional<Result> injected(Operation operation, std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    std::chrono::milliseconds holdLimit_{0};
    int heldCalls_ = 0;
    std::map<std::pair<std::string, std::string>, Item> items_;
    std::map<Operation, Result> failures_;
    std::optional<std::int32_t> failsEvery_;
    std::map<Operation, int> calls_;
};

} // namespace Persistence
