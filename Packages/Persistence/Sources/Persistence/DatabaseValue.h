#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace Persistence {

/// One value bound to a positional `?` of a statement: NULL, an integer, a real or a text.
/// Booleans bind as 0 and 1; an absent optional binds as NULL.
class DatabaseValue {
public:
    using Storage = std::variant<std::monostate, std::int64_t, double, std::string>;

    DatabaseValue() = default;
    DatabaseValue(std::nullopt_t) {}
    DatabaseValue(std::nullptr_t) {}
    DatabaseValue(bool v) : storage_(static_cast<std::int64_t>(v ? 1 : 0)) {}
    template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) DatabaseValue(I v)
        : storage_(static_cast<std::int64_t>(v))
    {
    }
    DatabaseValue(double v) : storage_(v) {}
    DatabaseValue(std::string v) : storage_(std::move(v)) {}
    DatabaseValue(std::string_view v) : storage_(std::string(v)) {}
    DatabaseValue(const char* v) : storage_(std::string(v)) {}
    template <class T>
    DatabaseValue(const std::optional<T>& v)
        : DatabaseValue(v ? DatabaseValue(*v) : DatabaseValue())
    {
    }

    const Storage& storage() const { return storage_; }
    bool isNull() const { return std::holds_alternative<std::monostate>(storage_); }

    bool operator==(const DatabaseValue&) const = default;

private:
    Storage storage_;
};

using StatementArguments = std::vector<DatabaseValue>;

} // namespace Persistence
