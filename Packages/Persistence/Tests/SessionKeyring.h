#pragma once

#include "PersistenceTestSupport.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace PersistenceTest {

/// Stores an item in the session's default keyring as another program does: under the given
/// service and account, but with its own schema (`schemaName`). Answers why it could not, or
/// nothing.
inline std::optional<std::string> storeAnotherProgramsItem(const std::string& schemaName,
                                                           const std::string& service,
                                                           const std::string& account)
{
    SecretSchema* schema = secret_schema_new(schemaName.c_str(), SECRET_SCHEMA_NONE, "service",
                                             SECRET_SCHEMA_ATTRIBUTE_STRING, "account",
                                             SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(
        schema, SECRET_COLLECTION_DEFAULT, ("another program's " + schemaName).c_str(),
        "another program's secret", nullptr, &error, "service", service.c_str(), "account",
        account.c_str(), nullptr);
    secret_schema_unref(schema);
    if (error) {
        std::string why = error->message;
        g_error_free(error);
        return why;
    }
    if (!stored)
        return std::string("the keyring refused the item");
    return std::nullopt;
}

/// Unlocks the login keyring of the session this process is on with its password, as the
/// desktop does when the person answers an unlock prompt with it (the daemon's own
/// master-password call, over a plain session: the password never leaves this computer's bus).
/// Answers why it could not, or nothing.
inline std::optional<std::string> unlockLoginKeyring(const std::string& password)
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    std::optional<std::string> failure;
    GVariant* opened = nullptr;
    if (bus)
        opened = g_dbus_connection_call_sync(
            bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
            "org.freedesktop.Secret.Service", "OpenSession",
            g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (opened) {
        GVariant* output = nullptr;
        const gchar* session = nullptr;
        g_variant_get(opened, "(v&o)", &output, &session);
        GVariant* unlocked = g_dbus_connection_call_sync(
            bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
            "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
            g_variant_new(
                "(o(o@ay@ays))", "/org/freedesktop/secrets/collection/login", session,
                g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1),
                "text/plain"),
            nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (unlocked)
            g_variant_unref(unlocked);
        g_variant_unref(output);
        g_variant_unref(opened);
    }
    if (error) {
        failure = error->message;
        g_error_free(error);
    }
    if (bus)
        g_object_unref(bus);
    return failure;
}

/// A session bus of its own that can start no service, so nothing the machine has installed
/// (its keyring, its prompter) answers on it unless a test starts it. Stopped with the value.
class PrivateBus {
public:
    explicit PrivateBus(const std::filesystem::path& folder)
    {
        const auto config = folder / "bus.conf";
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:tmpdir="
                              << folder.string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                                 "</busconfig>";
        const auto bus = runCommand("dbus-daemon --config-file=" + shellQuote(config.string()) +
                                    " --fork --print-address=1 --print-pid=1");
        const auto newline = bus.output.find('\n');
        if (bus.status != 0 || newline == std::string::npos) {
            failure_ = "could not start a session bus: " + bus.output;
            return;
        }
        address_ = bus.output.substr(0, newline);
        pid_ = std::atoi(bus.output.c_str() + newline + 1);
    }
    ~PrivateBus()
    {
        if (pid_ > 0)
            kill(pid_, SIGTERM);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }
    /// Why the bus did not start; empty when it runs.
    const std::string& failure() const { return failure_; }

private:
    std::string address_;
    std::string failure_;
    pid_t pid_ = -1;
};

/// One login of a desktop session, as the golfer's desktop runs it: a session bus of its own,
/// gnome-keyring's secret service on it (its keyrings in `home`, so a later session on the same
/// home is the next login), and the desktop's prompter, played here: it dismisses every prompt
/// the keyring puts up, as a person pressing Cancel, and remembers what each one asked.
/// Everything it starts is stopped when it goes.
class SessionKeyring {
public:
    /// One prompt the keyring put up: its kind ("password" or "confirm") and its texts.
    struct Prompt {
        std::string type;
        std::map<std::string, std::string> texts; // "title", "message", "description", …
    };

    /// Starts the session. With `loginPassword` the daemon unlocks the login keyring with it
    /// (creating it the first time), as a login does; without it the login keyring stays as
    /// the disk has it: locked, or absent.
    SessionKeyring(const std::filesystem::path& home, std::optional<std::string> loginPassword)
        : bus_(home)
    {
        for (const char* tool : {"dbus-daemon", "gnome-keyring-daemon"})
            if (runCommand(std::string("command -v ") + tool + " >/dev/null").status != 0) {
                failure_ = std::string(tool) + " is not installed (scripts/setup installs it)";
                return;
            }
        if (!bus_.failure().empty()) {
            failure_ = bus_.failure();
            return;
        }
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        std::promise<std::string> ready;
        auto started = ready.get_future();
        prompter_ = std::thread([this, &ready] { runPrompter(ready); });
        if (failure_ = started.get(); !failure_.empty())
            return;
        startDaemon(home, loginPassword);
        if (!failure_.empty())
            return;
        // The daemon takes its name once its secret service is ready.
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(20), [this] { return serviceUp_; }))
            failure_ = "the keyring daemon did not appear on the session bus";
    }

    ~SessionKeyring()
    {
        if (daemonPid_ > 0) {
            kill(daemonPid_, SIGTERM);
            waitpid(daemonPid_, nullptr, 0);
        }
        if (prompter_.joinable()) {
            g_main_context_invoke(context_, &SessionKeyring::quit, loop_);
            prompter_.join();
            g_main_loop_unref(loop_);
            g_main_context_unref(context_);
        }
    }
    SessionKeyring(const SessionKeyring&) = delete;
    SessionKeyring& operator=(const SessionKeyring&) = delete;

    bool isRunning() const { return failure_.empty(); }
    /// Why the session could not start, precisely enough to skip on.
    const std::string& failure() const { return failure_; }
    const std::string& address() const { return bus_.address(); }

    /// Every prompt asked so far, in order.
    std::vector<Prompt> prompts() const
    {
        std::lock_guard lock(mutex_);
        return prompts_;
    }

    /// Runs one disabled test of this test program in a process of its own on this session's
    /// bus (libsecret and GIO keep one session bus a process): whether it passed, and its
    /// output in `output`.
    bool runStep(const std::string& test, std::string& output) const
    {
        const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
        const auto run = runCommand(
            "DBUS_SESSION_BUS_ADDRESS=" + shellQuote(address()) +
            " DISPLAY= WAYLAND_DISPLAY= " + shellQuote(self) +
            " --gtest_also_run_disabled_tests --gtest_filter=" + shellQuote(test) + " 2>&1");
        output = run.output;
        return run.status == 0 && run.output.find("[  PASSED  ] 1 test") != std::string::npos;
    }

private:
    static gboolean quit(gpointer loop)
    {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }

    void startDaemon(const std::filesystem::path& home, const std::optional<std::string>& password)
    {
        int input[2];
        if (pipe(input) != 0) {
            failure_ = "could not make a pipe";
            return;
        }
        const auto runtime = home / "run";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        daemonPid_ = fork();
        if (daemonPid_ == 0) {
            setenv("DBUS_SESSION_BUS_ADDRESS", address().c_str(), 1);
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            dup2(input[0], STDIN_FILENO);
            close(input[0]);
            close(input[1]);
            if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
                _exit(126);
            if (password)
                execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--unlock",
                       "--components=secrets", static_cast<char*>(nullptr));
            else
                execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground",
                       "--components=secrets", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(input[0]);
        if (daemonPid_ < 0)
            failure_ = "could not start the keyring daemon";
        else if (password && write(input[1], password->data(), password->size()) < 0)
            failure_ = "could not hand the keyring its password";
        close(input[1]);
    }

    /// The prompter's thread: its own connection and main loop, the prompter's name and object
    /// on the bus, and a watch on the keyring's name.
    void runPrompter(std::promise<std::string>& ready)
    {
        g_main_context_push_thread_default(context_);
        GError* error = nullptr;
        connection_ = g_dbus_connection_new_for_address_sync(
            address().c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        GDBusNodeInfo* node = nullptr;
        guint object = 0;
        guint watch = 0;
        std::string failure;
        if (connection_) {
            node = g_dbus_node_info_new_for_xml(prompterInterface, &error);
            static const GDBusInterfaceVTable table = {
                &SessionKeyring::prompterCall, nullptr, nullptr, {}};
            if (node)
                object = g_dbus_connection_register_object(
                    connection_, "/org/gnome/keyring/Prompter", node->interfaces[0], &table, this,
                    nullptr, &error);
        }
        if (object) {
            // The name gnome-keyring asks its prompts of.
            GVariant* owned = g_dbus_connection_call_sync(
                connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.gnome.keyring.SystemPrompter", 4u),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
            if (owned)
                g_variant_unref(owned);
        }
        if (error) {
            failure = std::string("could not play the desktop's prompter: ") + error->message;
            g_error_free(error);
        } else {
            watch = g_bus_watch_name_on_connection(
                connection_, "org.freedesktop.secrets", G_BUS_NAME_WATCHER_FLAGS_NONE,
                &SessionKeyring::serviceAppeared, nullptr, this, nullptr);
        }
        const bool running = failure.empty();
        ready.set_value(failure);
        if (running)
            g_main_loop_run(loop_);
        if (watch)
            g_bus_unwatch_name(watch);
        if (object)
            g_dbus_connection_unregister_object(connection_, object);
        if (node)
            g_dbus_node_info_unref(node);
        if (connection_) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
        // What the connection still had queued on this context is let go before it goes.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
    }

    static void serviceAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self)
    {
        auto* session = static_cast<SessionKeyring*>(self);
        std::lock_guard lock(session->mutex_);
        session->serviceUp_ = true;
        session->changed_.notify_all();
    }

    /// Tells the prompt's caller, at its callback object, that the prompt is ready or answered.
    void callBack(const gchar* sender, const gchar* callback, const char* method,
                  GVariant* arguments)
    {
        g_dbus_connection_call(connection_, sender, callback,
                               "org.gnome.keyring.internal.Prompter.Callback", method, arguments,
                               nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }

    static void prompterCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                             const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self)
    {
        auto* session = static_cast<SessionKeyring*>(self);
        const gchar* callback = nullptr;
        if (g_strcmp0(method, "BeginPrompting") == 0) {
            g_variant_get(parameters, "(&o)", &callback);
            const std::string path = callback;
            g_dbus_method_invocation_return_value(invocation, nullptr);
            // Ready for the first prompt, as a prompter with nothing else on screen is.
            session->callBack(sender, path.c_str(), "PromptReady",
                              g_variant_new("(sa{sv}s)", "", nullptr, ""));
        } else if (g_strcmp0(method, "PerformPrompt") == 0) {
            const gchar* type = nullptr;
            GVariantIter* properties = nullptr;
            const gchar* exchange = nullptr;
            g_variant_get(parameters, "(&o&sa{sv}&s)", &callback, &type, &properties, &exchange);
            Prompt prompt{type, {}};
            const gchar* name = nullptr;
            GVariant* value = nullptr;
            while (g_variant_iter_loop(properties, "{&sv}", &name, &value))
                if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
                    prompt.texts[name] = g_variant_get_string(value, nullptr);
            g_variant_iter_free(properties);
            {
                std::lock_guard lock(session->mutex_);
                session->prompts_.push_back(std::move(prompt));
            }
            const std::string path = callback;
            const std::string sent = exchange;
            g_dbus_method_invocation_return_value(invocation, nullptr);
            // Cancel: "no", with the caller's own exchange handed back untouched.
            session->callBack(sender, path.c_str(), "PromptReady",
                              g_variant_new("(sa{sv}s)", "no", nullptr, sent.c_str()));
        } else {
            g_variant_get(parameters, "(&o)", &callback);
            const std::string path = callback;
            g_dbus_method_invocation_return_value(invocation, nullptr);
            session->callBack(sender, path.c_str(), "PromptDone", g_variant_new("()"));
        }
    }

    static constexpr const char* prompterInterface =
        "<node><interface name='org.gnome.keyring.internal.Prompter'>"
        "<method name='BeginPrompting'><arg name='callback' type='o' direction='in'/></method>"
        "<method name='PerformPrompt'><arg name='callback' type='o' direction='in'/>"
        "<arg name='type' type='s' direction='in'/>"
        "<arg name='properties' type='a{sv}' direction='in'/>"
        "<arg name='exchange' type='s' direction='in'/></method>"
        "<method name='StopPrompting'><arg name='callback' type='o' direction='in'/></method>"
        "</interface></node>";

    PrivateBus bus_;
    std::string failure_;
    pid_t daemonPid_ = -1;
    std::thread prompter_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool serviceUp_ = false;
    std::vector<Prompt> prompts_;
};

} // namespace PersistenceTest
