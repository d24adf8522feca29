/*
 * Starts a private D-Bus session bus and a keyring daemon on it, so that code in this process
 * which asks the session bus for a secret service reaches a throwaway one. The first call of
 * shared() does the work: check the tools, start the bus, fork the daemon, then poll until its
 * name is on the bus. A failed step leaves its reason in failure_ instead of throwing, so callers
 * ask isRunning() first. The bus address is put into this process's environment and stays there.
 */
#pragma once

#include "PersistenceTestSupport.h"

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace PersistenceTest {

/// A session bus of its own with an unlocked keyring (gnome-keyring's secret service), started
/// once per test process and stopped when the process ends. The keyring's files live in a
/// temporary folder, so no user's keyring is touched.
class PrivateSecretService {
public:
    static PrivateSecretService& shared()
    {
        static PrivateSecretService* service = [] {
            auto* s = new PrivateSecretService();
            // The object is not deleted, so its destructor does not run; this handler is what ends
            // the two processes and removes the folder.
            std::atexit([] { shared().stop(); });
            return s;
        }();
        return *service;
    }

    // Tells how the start went; stop() leaves the answer as it is.
    bool isRunning() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }

private:
    PrivateSecretService()
    {
        for (const char* tool : {"dbus-daemon", "dbus-send", "gnome-keyring-daemon"})
            if (runCommand(std::string("command -v ") + tool + " >/dev/null").status != 0) {
                failure_ = std::string(tool) + " is not installed (scripts/setup installs it)";
                return;
            }
        home_ = std::make_unique<TemporaryFolder>();
        auto runtime = home_->path() / "run";
        std::filesystem::create_directories(runtime);
        // The runtime folder must belong to its owner alone, which means mode 0700.
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);

        auto bus = runCommand("dbus-daemon --session --fork --print-address=1 --print-pid=1");
        // The bus prints its address on the first line and its process id on the second, so the
        // newline parts the two.
        auto newline = bus.output.find('\n');
        if (bus.status != 0 || newline == std::string::npos) {
            failure_ = "could not start a private session bus: " + bus.output;
            return;
        }
        address_ = bus.output.substr(0, newline);
        busPid_ = std::atoi(bus.output.c_str() + newline + 1);

        int password[2];
        if (pipe(password) != 0) {
            failure_ = "could not make a pipe";
            return;
        }
        keyringPid_ = fork();
        if (keyringPid_ == 0) {
            auto home = home_->path().string();
            setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            unsetenv("DISPLAY");
            // --unlock reads the login keyring's password from standard input; with an empty
            // one the daemon creates no login keyring, so this throwaway keyring gets a word.
            dup2(password[0], STDIN_FILENO);
            close(password[0]);
            // The child must drop its copy of the write end, or its standard input would not reach
            // end of file when the parent closes its own.
            close(password[1]);
            if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
                _exit(126);
            execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--unlock",
                   "--components=secrets", static_cast<char*>(nullptr));
            // _exit skips the exit handlers and stream buffers copied from the parent.
            _exit(127);
        }
        close(password[0]);
        const char word[] = "private-test-keyring";
        // The length leaves out the terminating zero byte, which would otherwise become part of
        // the password.
        if (write(password[1], word, sizeof word - 1) < 0)
            failure_ = "could not hand the keyring its password";
        close(password[1]);
        // dbus-send below inherits this address, so it must be set before the polling begins.
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        // Up to 100 tries with pauses of 50 ms give the daemon at least 5 seconds to claim its
        // name.
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto owned = runCommand(
                "dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                "/org/freedesktop/DBus "
                "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null");
            if (owned.output.find("boolean true") != std::string::npos && failure_.empty())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        failure_ = "the keyring daemon did not appear on the private session bus";
    }

    void stop()
    {
        // The keyring daemon is a direct child and is waited for, so it has ended before its
        // folder is removed. The bus put itself in the background with --fork and is no child of
        // this process, so it is only signalled. Ids set back to -1 make a second call harmless.
        if (keyringPid_ > 0) {
            kill(keyringPid_, SIGTERM);
            waitpid(keyringPid_, nullptr, 0);
            keyringPid_ = -1;
        }
        if (busPid_ > 0) {
            kill(busPid_, SIGTERM);
            busPid_ = -1;
        }
        home_.reset();
    }

    std::unique_ptr<TemporaryFolder> home_;
    std::string address_;
    std::string failure_;
    pid_t busPid_ = -1;
    pid_t keyringPid_ = -1;
};

} // namespace PersistenceTest
