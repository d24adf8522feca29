#pragma once

#include "MediaFixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace AppTestSupport {

/// How long a wait for an event may last before it counts as a hang: a busy machine under the
/// sanitizers may take long over anything, and only what never comes takes minutes.
inline constexpr int hangMs = 120000;

/// Processes events until `done` holds or `timeoutMs` passes; returns whether it held. The
/// default only ends a wait that would hang.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = hangMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

/// The files this process holds open under `folder`, removed or not.
inline std::vector<std::string> openFilesUnder(const std::filesystem::path& folder)
{
    std::vector<std::string> open;
    std::error_code ignored;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), ignored).string();
        if (target.starts_with(folder.string() + "/"))
            open.push_back(target);
    }
    return open;
}

/// Points `XDG_DATA_HOME` and `XDG_CONFIG_HOME` at fresh folders for the life of the object, so
/// the library root and the settings file of the test are its own.
class TemporaryHome {
public:
    TemporaryHome() : data_(folder_ / "data"), config_(folder_ / "config")
    {
        std::filesystem::create_directories(data_);
        std::filesystem::create_directories(config_);
        remember("XDG_DATA_HOME", savedData_);
        remember("XDG_CONFIG_HOME", savedConfig_);
        setenv("XDG_DATA_HOME", data_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    }
    ~TemporaryHome()
    {
        restore("XDG_DATA_HOME", savedData_);
        restore("XDG_CONFIG_HOME", savedConfig_);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    /// Where the library folder and its siblings live.
    const std::filesystem::path& dataHome() const { return data_; }
    const std::filesystem::path& configHome() const { return config_; }
    std::filesystem::path libraryRoot() const { return data_ / "app.velloran.Velloran"; }
    std::filesystem::path sibling(const std::string& suffix) const
    {
        return data_ / ("app.velloran.Velloran" + suffix);
    }

private:
    static void remember(const char* name, std::optional<std::string>& saved)
    {
        if (const char* value = std::getenv(name))
            saved = value;
    }
    static void restore(const char* name, const std::optional<std::string>& saved)
    {
        if (saved)
            setenv(name, saved->c_str(), 1);
        else
            unsetenv(name);
    }
    MediaFixtures::TempFolder folder_;
    std::filesystem::path data_;
    std::filesystem::path config_;
    std::optional<std::string> savedData_;
    std::optional<std::string> savedConfig_;
};

} // namespace AppTestSupport
