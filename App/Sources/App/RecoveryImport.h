#pragma once

#include "App/Coordinator.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace App {

/// An archive import started from the recovery screen: staged and swapped into the library
/// folder on a worker, with no restart; the screen opens the library again when it ends.
/// `isTaskRunning()` (and `taskRunningChanged()`) say while it runs.
class RecoveryImport : public Coordinator {
    Q_OBJECT
public:
    /// Called on the GUI thread when the import ends: nothing on success, else the error text.
    using OnEnd = std::function<void(const std::optional<std::string>& error)>;

    using Coordinator::Coordinator;

    /// Prepares `archive` beside `libraryRoot` and swaps it in, keeping the replaced library
    /// as a previous library. Ignored while an import runs.
    void start(const std::filesystem::path& archive, const std::filesystem::path& libraryRoot,
               OnEnd onEnd);
};

} // namespace App
