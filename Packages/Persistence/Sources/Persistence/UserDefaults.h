#pragma once

#include "SwingModel/CodingDeclarations.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Persistence {

/// The user's settings of this computer: typed values under text keys, kept as one JSON file
/// that is rewritten atomically on every change. A key that was never set reads as absent,
/// which is not the same as an empty list. Safe from any thread.
class UserDefaults {
public:
    /// Loads the file when it exists; a file that cannot be read or parsed counts as empty.
    explicit UserDefaults(std::filesystem::path file);
    ~UserDefaults();

    /// The process's settings: "defaults.json" in `$XDG_CONFIG_HOME` (default `~/.config`)
    /// joined with the bundle identifier.
    static std::shared_ptr<UserDefaults> standard();
    static std::filesystem::path standardFile();

    std::optional<SwingModel::Json> value(const std::string& key) const;
    /// Absent when the key is absent or holds anything but a list of texts.
    std::optional<std::vector<std::string>> stringArray(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;

    /// Stores the value in memory at once and writes the file; returns whether the file was
    /// written. A failed write keeps the value for this run of the program.
    bool set(const std::string& key, SwingModel::Json value);
    bool remove(const std::string& key);
    /// What to tell the user when `set` or `remove` could not write the file.
    std::string notWrittenText() const;

    const std::filesystem::path& file() const { return file_; }

private:
    bool persist() const; // with mutex_ held

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    /// Always an object; held apart so that users of this class need not see the JSON type.
    std::unique_ptr<SwingModel::Json> values_;
};

} // namespace Persistence
