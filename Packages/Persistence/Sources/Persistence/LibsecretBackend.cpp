#include "Persistence/LibsecretBackend.h"

#include <libsecret/secret.h>

#include <memory>
#include <mutex>
#include <vector>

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
    SecretBackend::Result result{LibsecretBackend::statusOf(error),
                                 error && error->message ? error->message
                                                         : "the secret service failed"};
    if (error)
        g_error_free(error);
    return result;
}

struct ObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Service = std::unique_ptr<SecretService, ObjectRelease>;

/// The session's secret service, or why no keyring answers.
SecretBackend::Result connect(Service& service)
{
    GError* error = nullptr;
    // Without a session bus there is no keyring to ask, whatever the bus library says.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        SecretBackend::Result result{SecretStatus::notAvailable,
                                     error && error->message ? error->message : "no session bus"};
        if (error)
            g_error_free(error);
        return result;
    }
    g_object_unref(bus);
    service.reset(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error));
    if (!service) {
        auto result = failure(error);
        if (result.status == SecretStatus::serviceFailure)
            result.status = SecretStatus::notAvailable;
        return result;
    }
    return {};
}

/// The items of the service and account, each locked one asked to unlock first: those open
/// now, and whether any stayed locked (the service's own look-up and removal pass over those
/// and say only "nothing").
struct Found {
    Service service;
    GList* items = nullptr;
    std::vector<SecretItem*> unlocked;
    bool locked = false;
    ~Found() { g_list_free_full(items, g_object_unref); }
};

SecretBackend::Result search(const std::string& serviceName, const std::string& account,
                             bool loadSecrets, Found& found)
{
    if (auto connected = connect(found.service); connected.status != SecretStatus::success)
        return connected;
    GHashTable* attributes = secret_attributes_build(schema(), "service", serviceName.c_str(),
                                                     "account", account.c_str(), nullptr);
    const auto flags = static_cast<SecretSearchFlags>(
        SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
        (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : SECRET_SEARCH_NONE));
    GError* error = nullptr;
    found.items = secret_service_search_sync(found.service.get(), schema(), attributes, flags,
                                             nullptr, &error);
    g_hash_table_unref(attributes);
    if (error)
        return failure(error);
    for (GList* l = found.items; l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (secret_item_get_locked(item))
            found.locked = true;
        else
            found.unlocked.push_back(item);
    }
    return {};
}

// The look-up of an item, shared by update (which must know whether one exists) and reads.
SecretBackend::Result lookup(const std::string& serviceName, const std::string& account,
                             std::string* bytes)
{
    Found found;
    if (auto searched = search(serviceName, account, bytes != nullptr, found);
        searched.status != SecretStatus::success)
        return searched;
    for (SecretItem* item : found.unlocked) {
        if (!bytes)
            return {};
        SecretValue* value = secret_item_get_secret(item);
        if (!value) {
            GError* error = nullptr;
            if (!secret_item_load_secret_sync(item, nullptr, &error))
                return failure(error);
            value = secret_item_get_secret(item);
        }
        if (!value)
            continue;
        gsize length = 0;
        const gchar* data = secret_value_get(value, &length);
        bytes->assign(data, length);
        secret_value_unref(value);
        return {};
    }
    // An item the keyring keeps locked is there all the same: never "no item".
    return {found.locked ? SecretStatus::locked : SecretStatus::itemNotFound, {}};
}

SecretBackend::Result store(const std::string& serviceName, const std::string& account,
                            const std::string& bytes)
{
    Service service;
    if (auto connected = connect(service); connected.status != SecretStatus::success)
        return connected;
    GHashTable* attributes = secret_attributes_build(schema(), "service", serviceName.c_str(),
                                                     "account", account.c_str(), nullptr);
    SecretValue* value =
        secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
    const std::string label = serviceName + " (" + account + ")";
    GError* error = nullptr;
    const gboolean stored =
        secret_service_store_sync(service.get(), schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                  label.c_str(), value, nullptr, &error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    if (error) {
        const auto status = LibsecretBackend::storeStatusOf(error);
        auto result = failure(error);
        result.status = status;
        return result;
    }
    // Refused without a word: the collection's unlock prompt was dismissed.
    if (!stored)
        return {SecretStatus::locked, {}};
    return {};
}

SecretBackend::Result clear(const std::string& serviceName, const std::string& account)
{
    Found found;
    if (auto searched = search(serviceName, account, false, found);
        searched.status != SecretStatus::success)
        return searched;
    bool removed = false;
    for (SecretItem* item : found.unlocked) {
        GError* error = nullptr;
        if (!secret_item_delete_sync(item, nullptr, &error))
            return failure(error);
        removed = true;
    }
    // A key behind a keyring that stayed locked is still stored.
    if (found.locked)
        return {SecretStatus::locked, {}};
    return removed ? SecretBackend::Result{}
                   : SecretBackend::Result{SecretStatus::itemNotFound, {}};
}

// One keyring operation at a time: an update is a look-up followed by a store, and two of
// them interleaved could otherwise both miss the item and create two.
std::mutex& operationMutex()
{
    static std::mutex m;
    return m;
}

} // namespace

std::int32_t LibsecretBackend::statusOf(const GError* error)
{
    if (!error)
        return SecretStatus::serviceFailure;
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        return SecretStatus::locked;
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
        case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
        case G_DBUS_ERROR_SPAWN_NO_MEMORY:
            return SecretStatus::notAvailable;
        default:
            break;
        }
    }
    return SecretStatus::serviceFailure;
}

std::int32_t LibsecretBackend::storeStatusOf(const GError* error)
{
    // A dismissed prompt to create the default keyring answers with the collection "/", in
    // which the item then cannot be made.
    if (error && ((error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT) ||
                  (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED)))
        return SecretStatus::cancelled;
    return statusOf(error);
}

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
    return clear(service, account);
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
