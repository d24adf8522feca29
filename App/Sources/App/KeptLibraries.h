#pragma once

#include "App/Coordinator.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace App {

/// The previous libraries kept beside the library by archive imports, with the space they take,
/// measured on a worker so a large backup never holds up the window. Deleting one moves it to
/// the trash, where the user can still get it back.
class KeptLibraries : public Coordinator {
    Q_OBJECT
public:
    using Trash = std::function<bool(const std::filesystem::path&)>;

    /// `trash` moves a folder to the trash (by default the desktop's).
    explicit KeptLibraries(Trash trash = {}, QObject* parent = nullptr);

    /// Newest first.
    const std::vector<std::filesystem::path>& libraries() const { return libraries_; }
    std::int64_t totalBytes() const { return totalBytes_; }

    /// Lists and measures them again.
    void refresh();
    /// Moves `library` to the trash, then lists them again. When the trash does not take it, it
    /// stays listed and what to tell the user is returned.
    std::optional<std::string> remove(const std::filesystem::path& library);

signals:
    /// The list or its size changed.
    void changed();

private:
    Trash trash_;
    std::vector<std::filesystem::path> libraries_;
    std::int64_t totalBytes_ = 0;
};

} // namespace App
