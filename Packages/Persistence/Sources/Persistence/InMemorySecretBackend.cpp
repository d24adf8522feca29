/*
 * Keeps secrets in a map keyed by service and account, with one mutex guarding the map and the
 * test controls. Each store operation first goes through injected(), which can delay it or end it
 * with a failure before the map is touched. Tests set up holds and failures beforehand, and
 * release() wakes the calls that are blocked.
 */
#include "Persistence/InMemorySecretBackend.h"

namespace Persistence {

std::optional<SecretBackend::Result>
InMemorySecretBackend::injected(Operation operation, std::unique_lock<std::mutex>& lock)
{
    // Counted before the wait, so a call that is still held already shows in calls().
    ++calls_[operation];
    if (held_) {
        ++heldCalls_;
        // The wait gives up the mutex while it sleeps, which lets release(), heldCalls() and other
        // operations in. On timeout the call simply carries on, though held_ is still true.
        released_.wait_for(lock, holdLimit_, [this] { return !held_; });
        --heldCalls_;
    }
    // A standing failure comes first and leaves a pending failNext() unused, so that one still
    // fires after failEvery() is cleared.
    if (failsEvery_)
        return Result{*failsEvery_, "injected failure"};
    auto it = failures_.find(operation);
    if (it == failures_.end())
        return std::nullopt;
    // Copied out first, because erasing the entry invalidates the iterator.
    Result result = it->second;
    failures_.erase(it);
    return result;
}

SecretBackend::Result InMemorySecretBackend::add(const std::string& service,
                                                 const std::string& account,
                                                 const std::string& bytes,
                                                 std::optional<SecretAccessibility> accessibility)
{
    std::unique_lock lock(mutex_);
    if (auto failure = injected(Operation::add, lock))
        return *failure;
    // Replaces both bytes and accessibility when the pair is already stored.
    items_[{service, account}] = {bytes, accessibility};
    return {};
}

SecretBackend::Result
InMemorySecretBackend::update(const std::string& service, const std::string& account,
                              const std::string& bytes,
                              std::optional<SecretAccessibility> accessibility)
{
    std::unique_lock lock(mutex_);
    if (auto failure = injected(Operation::update, lock))
        return *failure;
    auto it = items_.find({service, account});
    if (it == items_.end())
        return {SecretStatus::itemNotFound, {}};
    it->second.bytes = bytes;
    // Without a new accessibility the stored one is kept.
    if (accessibility)
        it->second.accessibility = accessibility;
    return {};
}

SecretBackend::Result InMemorySecretBackend::remove(const std::string& service,
                                                    const std::string& account)
{
    std::unique_lock lock(mutex_);
    if (auto failure = injected(Operation::remove, lock))
        return *failure;
    return items_.erase({service, account}) ? Result{} : Result{SecretStatus::itemNotFound, {}};
}

SecretBackend::Result InMemorySecretBackend::copyData(const std::string& service,
                                                      const std::string& account,
                                                      std::string& bytes)
{
    std::unique_lock lock(mutex_);
    if (auto failure = injected(Operation::copyData, lock))
        return *failure;
    auto it = items_.find({service, account});
    // The caller's bytes are left untouched when there is no such item.
    if (it == items_.end())
        return {SecretStatus::itemNotFound, {}};
    bytes = it->second.bytes;
    return {};
}

void InMemorySecretBackend::failNext(Operation operation, std::int32_t status, std::string message)
{
    std::lock_guard lock(mutex_);
    // One failure is kept per operation, so a second call before it fires replaces the first.
    failures_[operation] = {status, std::move(message)};
}

void InMemorySecretBackend::failEvery(std::optional<std::int32_t> status)
{
    std::lock_guard lock(mutex_);
    failsEvery_ = status;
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

void InMemorySecretBackend::hold(std::chrono::milliseconds limit)
{
    std::lock_guard lock(mutex_);
    held_ = true;
    holdLimit_ = limit;
}

void InMemorySecretBackend::release()
{
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    // Several calls may be waiting, so all are woken, and after the mutex is unlocked so they can
    // take it at once.
    released_.notify_all();
}

int InMemorySecretBackend::heldCalls() const
{
    std::lock_guard lock(mutex_);
    return heldCalls_;
}

int InMemorySecretBackend::calls(Operation operation) const
{
    std::lock_guard lock(mutex_);
    // Looked up with find because operator[] would insert an entry, which a const method cannot
    // do.
    auto it = calls_.find(operation);
    return it == calls_.end() ? 0 : it->second;
}

} // namespace Persistence
