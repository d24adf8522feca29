#include "Persistence/InMemorySecretBackend.h"

namespace Persistence {

std::optional<SecretBackend::Result> InMemorySecretBackend::injected(Operation operation)
{
    ++calls_[operation];
    auto it = failures_.find(operation);
    if (it == failures_.end())
        return std::nullopt;
    Result result{it->second, "injected failure"};
    failures_.erase(it);
    return result;
}

SecretBackend::Result InMemorySecretBackend::add(const std::string& service,
                                                 const std::string& account,
                                                 const std::string& bytes,
                                                 std::optional<SecretAccessibility> accessibility)
{
    std::lock_guard lock(mutex_);
    if (auto failure = injected(Operation::add))
        return *failure;
    items_[{service, account}] = {bytes, accessibility};
    return {};
}

SecretBackend::Result
InMemorySecretBackend::update(const std::string& service, const std::string& account,
                              const std::string& bytes,
                              std::optional<SecretAccessibility> accessibility)
{
    std::lock_guard lock(mutex_);
    if (auto failure = injected(Operation::update))
        return *failure;
    auto it = items_.find({service, account});
    if (it == items_.end())
        return {SecretStatus::itemNotFound, {}};
    it->second.bytes = bytes;
    if (accessibility)
        it->second.accessibility = accessibility;
    return {};
}

SecretBackend::Result InMemorySecretBackend::remove(const std::string& service,
                                                    const std::string& account)
{
    std::lock_guard lock(mutex_);
    if (auto failure = injected(Operation::remove))
        return *failure;
    return items_.erase({service, account}) ? Result{} : Result{SecretStatus::itemNotFound, {}};
}

SecretBackend::Result InMemorySecretBackend::copyData(const std::string& service,
                                                      const std::string& account,
                                                      std::string& bytes)
{
    std::lock_guard lock(mutex_);
    if (auto failure = injected(Operation::copyData))
        return *failure;
    auto it = items_.find({service, account});
    if (it == items_.end())
        return {SecretStatus::itemNotFound, {}};
    bytes = it->second.bytes;
    return {};
}

void InMemorySecretBackend::failNext(Operation operation, std::int32_t status)
{
    std::lock_guard lock(mutex_);
    failures_[operation] = status;
}

std::optional<InMemorySecretBackend::Item>
InMemorySecretBackend::item(const std::string& service, const std::string& account) const
{
    std::lock_guard lock(mutex_);
    auto it = items_.find({service, account});
    if (it == items_.end())
        return std::nullopt;
    return it->second;
}

std::size_t InMemorySecretBackend::itemCount() const
{
    std::lock_guard lock(mutex_);
    return items_.size();
}

int InMemorySecretBackend::calls(Operation operation) const
{
    std::lock_guard lock(mutex_);
    auto it = calls_.find(operation);
    return it == calls_.end() ? 0 : it->second;
}

} // namespace Persistence
