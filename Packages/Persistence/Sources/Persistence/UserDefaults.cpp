/*
 * Keeps settings in one JSON object in memory, read from the file once at construction and written
 * back whole after each change. The typed readers go through `value`, which copies the entry under
 * the lock, so they inspect their copy without holding it. `set` and `remove` change the object
 * and write the file under one lock, so writes from several threads reach the file in the order of
 * the changes.
 */
#include "Persistence/UserDefaults.h"

#include "Persistence/AtomicFile.h"
#include "Persistence/LibraryIdentity.h"
#include "SwingModel/JsonCoding.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace Persistence {

UserDefaults::UserDefaults(std::filesystem::path file)
    : file_(std::move(file)),
      values_(std::make_unique<SwingModel::Json>(SwingModel::Json::object()))
{
    std::ifstream in(file_, std::ios::binary);
    if (!in)
        return;
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // With exceptions off, broken JSON gives a discarded value. That, or a document that is not an
    // object, leaves the empty object in place, which the key lookups rely on.
    auto parsed = SwingModel::Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_discarded() && parsed.is_object())
        *values_ = std::move(parsed);
}

// Defined here, where the JSON type is complete, as `unique_ptr` needs that to delete it.
UserDefaults::~UserDefaults() = default;

std::filesystem::path UserDefaults::standardFile()
{
    std::filesystem::path base;
    // A variable set to an empty text counts as unset: with XDG_CONFIG_HOME="" and HOME="/home/u"
    // the base is /home/u/.config.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        base = config;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".config";
    else
        base = std::filesystem::temp_directory_path();
    return base / LibraryIdentity::bundleIdentifier / "defaults.json";
}

std::shared_ptr<UserDefaults> UserDefaults::standard()
{
    static auto defaults = std::make_shared<UserDefaults>(standardFile());
    return defaults;
}

std::optional<SwingModel::Json> UserDefaults::value(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    // `find` is used because `[]` would add the missing key.
    auto it = values_->find(key);
    if (it == values_->end())
        return std::nullopt;
    return *it;
}

std::optional<std::vector<std::string>> UserDefaults::stringArray(const std::string& key) const
{
    auto v = value(key);
    if (!v || !v->is_array())
        return std::nullopt;
    std::vector<std::string> out;
    for (const auto& element : *v) {
        if (!element.is_string())
            return std::nullopt;
        out.push_back(element.get<std::string>());
    }
    return out;
}

std::optional<bool> UserDefaults::boolean(const std::string& key) const
{
    auto v = value(key);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

std::optional<std::int64_t> UserDefaults::integer(const std::string& key) const
{
    auto v = value(key);
    if (!v || !v->is_number_integer())
        return std::nullopt;
    // A number above the signed range, such as 9223372036854775808, is held unsigned and would
    // turn negative in the conversion, so it reads as absent.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX)
        return std::nullopt;
    return v->get<std::int64_t>();
}

std::optional<std::string> UserDefaults::string(const std::string& key) const
{
    auto v = value(key);
    if (!v || !v->is_string())
        return std::nullopt;
    return v->get<std::string>();
}

bool UserDefaults::set(const std::string& key, SwingModel::Json value)
{
    std::lock_guard lock(mutex_);
    (*values_)[key] = std::move(value);
    return persist();
}

bool UserDefaults::remove(const std::string& key)
{
    std::lock_guard lock(mutex_);
    // Erasing an absent key does nothing, yet the file is still written.
    values_->erase(key);
    return persist();
}

std::string UserDefaults::notWrittenText() const
{
    return "Could not save that setting: " + file_.string() +
           " could not be written. It holds until Velloran quits.";
}

// Takes no lock itself, since the mutex is not recursive and the callers hold it. The whole object
// is written, so a later success also stores values whose own write failed. Mode 0600 lets only
// the owner read or write the file.
bool UserDefaults::persist() const
{
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    return writeAtomically(file_, values_->dump(2) + "\n", 0600);
}

} // namespace Persistence
