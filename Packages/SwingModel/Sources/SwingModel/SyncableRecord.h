#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace SwingModel {

/// What a stored record exposes: its identifier, creation time, and the update and deletion
/// times that every save and soft deletion sets. Times are stored-time text.
template <class R>
concept SyncableRecord = requires(R& r)
{
    {
        std::as_const(r).id
        } -> std::convertible_to<std::string_view>;
    {
        std::as_const(r).createdAt
        } -> std::convertible_to<std::string_view>;
    {
        r.updatedAt
        } -> std::same_as<std::string&>;
    {
        r.deletedAt
        } -> std::same_as<std::optional<std::string>&>;
};

/// A record is deleted once it has a deletion time, even an empty one.
template <SyncableRecord R> bool isDeleted(const R& record)
{
    return record.deletedAt.has_value();
}

} // namespace SwingModel
