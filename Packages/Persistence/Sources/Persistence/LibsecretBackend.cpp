#include "Persistence/LibsecretBackend.h"

#include <libsecret/secret.h>

#include <mutex>

namespace Persistence {

namespace {

const SecretSchema* schema()
{
    static const SecretSchema value = {"app.velloran.Velloran.GenericPassword",
                                       SECRET_SCHEMA_NONE,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    return &value;
}

SecretBackend::Result failure(GError* error)
{
    SecretBackend::Result result{SecretStatus::serviceFailure, error && error->message
                                                                   ? error->message
                                                                   : "the secret service failed"};
    if (error)
        g_error_free(error);
    return result;
}

// The look-up of an item, shared by update (which must know whether one exists) and reads.
SecretBackend::Result lookup(const std::string& service, const std::string& account,
                             std::string* bytes)
{
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(
        schema(), nullptr, &error, "service", service.c_str(), "account", account.c_str(), nullptr);
    if (error)
        return failure(error);
    if (!value)
        return {SecretStatus::itemNotFound, {}};
    if (bytes) {
        gsize length = 0;
        const gchar* data = secret_value_get(value, &length);
        bytes->assign(data, length);
    }
    secret_value_unref(value);
    return {};
}

SecretBackend::Result store(const std::string& service, const std::string& account,
                            const std::string& bytes)
{
    GError* error = nullptr;
    SecretValue* value =
        secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
    std::string label = service + " (" + account + ")";
    gboolean stored = secret_password_store_binary_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error, "service",
        service.c_str(), "account", account.c_str(), nullptr);
    secret_value_unref(value);
    if (!stored || error)
        return failure(error);
    return {};
}

// One keyring operation at a time: an update is a look-up followed by a store, and two of
// them interleaved could otherwise both miss the item and create two.
std::mutex& operationMutex()
{
    static std::mutex m;
    return m;
}

} // namespace

SecretBackend::Result LibsecretBackend::add(const std::string& service, const std::string& account,
                                            const std::string& bytes,
                                            std::optional<SecretAccessibility>)
{
    std::lock_guard lock(operationMutex());
    return store(service, account, bytes);
}

SecretBackend::Result LibsecretBackend::update(const std::string& service,
                                               const std::string& account, const std::string& bytes,
                                               std::optional<SecretAccessibility>)
{
    std::lock_guard lock(operationMutex());
    auto existing = lookup(service, account, nullptr);
    if (existing.status != SecretStatus::success)
        return existing;
    // Storing under the same attributes replaces the item in place.
    return store(service, account, bytes);
}

SecretBackend::Result LibsecretBackend::remove(const std::string& service,
                                               const std::string& account)
{
    std::lock_guard lock(operationMutex());
    GError* error = nullptr;
    gboolean removed = secret_password_clear_sync(
        schema(), nullptr, &error, "service", service.c_str(), "account", account.c_str(), nullptr);
    if (error)
        return failure(error);
    return removed ? Result{} : Result{SecretStatus::itemNotFound, {}};
}

SecretBackend::Result LibsecretBackend::copyData(const std::string& service,
                                                 const std::string& account, std::string& bytes)
{
    std::lock_guard lock(operationMutex());
    return lookup(service, account, &bytes);
}

std::shared_ptr<SecretBackend> SecretBackend::system()
{
    static auto backend = std::make_shared<LibsecretBackend>();
    return backend;
}

} // namespace Persistence
