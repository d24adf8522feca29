#include "Persistence/LibsecretBackend.h"

// Unlocking items by their object paths: libsecret's path API, unchanged since 0.18.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <memory>
#include <mutex>
#include <string>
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

/// The value of one property of an object of the secret service, asked of the service itself:
/// the service proxy's own copy of its properties is not kept current on a thread with no main
/// loop.
GVariant* property(SecretService* service, const char* path, const char* interface,
                   const char* name)
{
    GVariant* reply = g_dbus_connection_call_sync(
        g_dbus_proxy_get_connection(G_DBUS_PROXY(service)),
        g_dbus_proxy_get_name(G_DBUS_PROXY(service)), path, "org.freedesktop.DBus.Properties",
        "Get", g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply)
        return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
}

/// Whether an item's attributes, as the service shows them, are those of the search. An item
/// of a keyring that has been locked since it was loaded (the next login) shows gnome-keyring's
/// digests of its values in place of the values ("gkr:compat:hashed:<name>", the MD5 of the
/// text), which the service's own search does not match. Beside the digest of its schema's name
/// such an item shows a plain "xdg:schema" made from its stored kind, which is not the name it
/// was stored under: where a digest is shown, the digest is the value.
bool carries(GVariant* shown, GHashTable* searched)
{
    GHashTableIter it;
    gpointer name = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&it, searched);
    while (g_hash_table_iter_next(&it, &name, &value)) {
        const auto* text = static_cast<const char*>(value);
        const std::string hashedName =
            std::string("gkr:compat:hashed:") + static_cast<const char*>(name);
        const char* hashed = nullptr;
        if (g_variant_lookup(shown, hashedName.c_str(), "&s", &hashed)) {
            gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_MD5, text, -1);
            const bool same = g_strcmp0(hashed, digest) == 0;
            g_free(digest);
            if (!same)
                return false;
            continue;
        }
        const char* plain = nullptr;
        if (!g_variant_lookup(shown, static_cast<const char*>(name), "&s", &plain) ||
            g_strcmp0(plain, text) != 0)
            return false;
    }
    return true;
}

/// The object paths a property of the service's object lists ("ao"); none when it cannot be
/// read.
std::vector<std::string> objectPaths(SecretService* service, const char* path,
                                     const char* interface, const char* name)
{
    std::vector<std::string> paths;
    GVariant* value = property(service, path, interface, name);
    if (!value)
        return paths;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH_ARRAY)) {
        GVariantIter it;
        const char* object = nullptr;
        g_variant_iter_init(&it, value);
        while (g_variant_iter_next(&it, "&o", &object))
            paths.emplace_back(object);
    }
    g_variant_unref(value);
    return paths;
}

/// The object paths of the items with the attributes in the service's locked keyrings, read
/// from the items' attributes, which the service shows while they are locked. Nothing is
/// unlocked to find them, and a keyring that cannot be read is passed over.
std::vector<std::string> lockedItemPaths(SecretService* service, GHashTable* attributes)
{
    constexpr const char* collectionInterface = "org.freedesktop.Secret.Collection";
    std::vector<std::string> paths;
    for (const auto& collection :
         objectPaths(service, g_dbus_proxy_get_object_path(G_DBUS_PROXY(service)),
                     "org.freedesktop.Secret.Service", "Collections")) {
        GVariant* locked = property(service, collection.c_str(), collectionInterface, "Locked");
        const bool isLocked = locked && g_variant_is_of_type(locked, G_VARIANT_TYPE_BOOLEAN) &&
                              g_variant_get_boolean(locked);
        if (locked)
            g_variant_unref(locked);
        if (!isLocked)
            continue;
        for (const auto& item :
             objectPaths(service, collection.c_str(), collectionInterface, "Items")) {
            GVariant* shown =
                property(service, item.c_str(), "org.freedesktop.Secret.Item", "Attributes");
            if (!shown)
                continue;
            if (g_variant_is_of_type(shown, G_VARIANT_TYPE("a{ss}")) && carries(shown, attributes))
                paths.push_back(item);
            g_variant_unref(shown);
        }
    }
    return paths;
}

/// Asks the desktop to unlock the keyrings holding the items; whether any was unlocked (none
/// when the prompt was dismissed or could not be shown).
SecretBackend::Result unlock(SecretService* service, const std::vector<std::string>& paths,
                             bool& unlocked)
{
    std::vector<const gchar*> objects;
    for (const auto& path : paths)
        objects.push_back(path.c_str());
    objects.push_back(nullptr);
    // Waited for on a loop of its own, which is then run dry: the prompt's proxy lets go of its
    // signal subscriptions on this context, after the answer has come.
    struct Waiting {
        GMainLoop* loop = nullptr;
        GAsyncResult* result = nullptr;
    };
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    Waiting waiting{g_main_loop_new(context, FALSE)};
    secret_service_unlock_dbus_paths(
        service, objects.data(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto* waiting = static_cast<Waiting*>(data);
            waiting->result = G_ASYNC_RESULT(g_object_ref(result));
            g_main_loop_quit(waiting->loop);
        },
        &waiting);
    g_main_loop_run(waiting.loop);
    GError* error = nullptr;
    const gint count =
        secret_service_unlock_dbus_paths_finish(service, waiting.result, nullptr, &error);
    g_object_unref(waiting.result);
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_loop_unref(waiting.loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    if (error)
        return failure(error);
    unlocked = count > 0;
    return {};
}

/// How far a search goes: only whether an item is there, or to items that can be read (each
/// locked one asked to unlock first), with or without their secrets.
enum class Reach { look, unlock, read };

/// The items of the service and account: those open now, and whether any stayed locked (the
/// service's own look-up and removal pass over those and say only "nothing").
struct Found {
    Service service;
    GList* items = nullptr;
    std::vector<SecretItem*> unlocked;
    bool locked = false;
    ~Found() { g_list_free_full(items, g_object_unref); }
};

SecretBackend::Result searchOnce(GHashTable* attributes, Reach reach, Found& found)
{
    const auto flags = static_cast<SecretSearchFlags>(
        SECRET_SEARCH_ALL | (reach == Reach::look ? SECRET_SEARCH_NONE : SECRET_SEARCH_UNLOCK) |
        (reach == Reach::read ? SECRET_SEARCH_LOAD_SECRETS : SECRET_SEARCH_NONE));
    g_list_free_full(found.items, g_object_unref);
    found.unlocked.clear();
    found.locked = false;
    GError* error = nullptr;
    found.items = secret_service_search_sync(found.service.get(), schema(), attributes, flags,
                                             nullptr, &error);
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

using Attributes = std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)>;

/// The attributes of our item: its service and account.
Attributes attributesOf(const std::string& serviceName, const std::string& account)
{
    return {secret_attributes_build(schema(), "service", serviceName.c_str(), "account",
                                    account.c_str(), nullptr),
            &g_hash_table_unref};
}

SecretBackend::Result search(const std::string& serviceName, const std::string& account,
                             Reach reach, Found& found)
{
    if (auto connected = connect(found.service); connected.status != SecretStatus::success)
        return connected;
    const Attributes attributes = attributesOf(serviceName, account);
    if (auto searched = searchOnce(attributes.get(), reach, found);
        searched.status != SecretStatus::success || found.items)
        return searched;
    // Nothing found may still be a key behind a keyring locked since it was loaded: it is
    // unlocked only when the key is to be used or changed. It is ours only where the service's
    // own search would find it once unlocked, which also matches the schema's name unless the
    // schema waives it: another program's item with the same service and account is not ours.
    const Attributes matched = attributesOf(serviceName, account);
    if (!(schema()->flags & SECRET_SCHEMA_DONT_MATCH_NAME))
        g_hash_table_replace(matched.get(), g_strdup("xdg:schema"), g_strdup(schema()->name));
    const auto paths = lockedItemPaths(found.service.get(), matched.get());
    if (paths.empty())
        return {};
    found.locked = true;
    if (reach == Reach::look)
        return {};
    bool unlocked = false;
    if (auto asked = unlock(found.service.get(), paths, unlocked);
        asked.status != SecretStatus::success || !unlocked)
        return asked;
    return searchOnce(attributes.get(), reach, found);
}

// The look-up of an item, shared by update (which must know whether one exists) and reads.
SecretBackend::Result lookup(const std::string& serviceName, const std::string& account,
                             std::string* bytes)
{
    Found found;
    if (auto searched = search(serviceName, account, bytes ? Reach::read : Reach::unlock, found);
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

/// Whether the service has a default keyring now (an alias naming a collection), asked of the
/// service itself.
bool hasDefaultKeyring(SecretService* service)
{
    GVariant* reply = g_dbus_connection_call_sync(
        g_dbus_proxy_get_connection(G_DBUS_PROXY(service)),
        g_dbus_proxy_get_name(G_DBUS_PROXY(service)),
        g_dbus_proxy_get_object_path(G_DBUS_PROXY(service)), "org.freedesktop.Secret.Service",
        "ReadAlias", g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, nullptr);
    // A service that cannot say is taken to have one: its refusal is then told as it came.
    if (!reply)
        return true;
    const char* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    const bool has = g_strcmp0(path, "/") != 0;
    g_variant_unref(reply);
    return has;
}

SecretBackend::Result store(const std::string& serviceName, const std::string& account,
                            const std::string& bytes)
{
    Service service;
    if (auto connected = connect(service); connected.status != SecretStatus::success)
        return connected;
    const Attributes attributes = attributesOf(serviceName, account);
    SecretValue* value =
        secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
    const std::string label = serviceName + " (" + account + ")";
    GError* error = nullptr;
    const gboolean stored =
        secret_service_store_sync(service.get(), schema(), attributes.get(),
                                  SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error);
    secret_value_unref(value);
    if (error) {
        const auto status =
            LibsecretBackend::storeStatusOf(error, hasDefaultKeyring(service.get()));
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
    if (auto searched = search(serviceName, account, Reach::unlock, found);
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

std::int32_t LibsecretBackend::storeStatusOf(const GError* error, bool defaultKeyringExists)
{
    // A dismissed prompt to create the default keyring answers with the collection "/", in
    // which the item then cannot be made.
    if (error && ((error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT) ||
                  (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED)))
        return SecretStatus::cancelled;
    // gnome-keyring answers a call on the default keyring it does not have ("login") as an
    // unknown method of an object that does not exist. Storing there, libsecret asks the desktop
    // to create the keyring and tries again; the same answer after that, with still no default
    // keyring, is the creation's prompt dismissed.
    if (error && error->domain == G_DBUS_ERROR && error->code == G_DBUS_ERROR_UNKNOWN_METHOD &&
        !defaultKeyringExists)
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

SecretBackend::Result LibsecretBackend::find(const std::string& service, const std::string& account)
{
    std::lock_guard lock(operationMutex());
    Found found;
    if (auto searched = search(service, account, Reach::look, found);
        searched.status != SecretStatus::success)
        return searched;
    if (!found.unlocked.empty())
        return {};
    return {found.locked ? SecretStatus::locked : SecretStatus::itemNotFound, {}};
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
