#pragma once

#include "SwingModel/CodingDeclarations.h"

#include <algorithm>
#include <compare>
#include <concepts>
#include <cstdint>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace SwingModel {

/// A stamp on a saved record: how many revisions precede it in the library that made it, and
/// that library's device identifier. The greater revision is the newer copy of a record.
struct Revision {
    std::int64_t counter = 0;
    std::string device;

    static Revision first(std::string device) { return {1, std::move(device)}; }

    /// The revision that follows every given one on `device`: one more than the largest counter
    /// (0 when there is none). The devices of the given revisions play no part. Throws
    /// `std::overflow_error` when the largest counter is already the largest 64-bit value.
    template <std::ranges::input_range Revisions>
    requires std::convertible_to < std::ranges::range_reference_t<Revisions>,
    const Revision& > static Revision next(const Revisions& revisions, std::string device)
    {
        std::optional<std::int64_t> largest;
        for (const Revision& r : revisions)
            largest = largest ? std::max(*largest, r.counter) : r.counter;
        return {counterAfter(largest.value_or(0)), std::move(device)};
    }

    /// Equal counters and canonically equivalent device texts.
    bool operator==(const Revision& other) const { return (*this <=> other) == 0; }
    /// Counter first, then device text. Texts compare by Unicode scalar values after canonical
    /// normalisation, so a phone and a computer that spell a device differently order it alike.
    std::strong_ordering operator<=>(const Revision& other) const
    {
        if (auto c = counter <=> other.counter; c != 0)
            return c;
        return compareDevices(device, other.device);
    }

    /// Compares two device texts as `<=>` does; texts that are not UTF-8 compare by bytes.
    static std::strong_ordering compareDevices(std::string_view a, std::string_view b);

private:
    static std::int64_t counterAfter(std::int64_t largest);
};

template <> struct Coding<Revision> {
    static Json encode(const Revision& r);
    static Revision decode(const Decoder& d);
};

/// What a record exposes to take part in merging: its identifier, revision and deletion time.
template <class R>
concept Syncable = requires(const R& r)
{
    {
        r.id
        } -> std::convertible_to<std::string_view>;
    {
        r.revision
        } -> std::convertible_to<std::optional<Revision>>;
    {
        r.deletedAt
        } -> std::convertible_to<std::optional<std::string>>;
};

/// The rule that decides which copy of a record survives when two libraries meet. A soft
/// deletion is an ordinary change: the copy with the greater revision wins, deleted or not.
namespace LibraryMerge {

/// Whether `candidate` beats `other`, by revision alone. A record without a revision never
/// wins, not even over another without one; equal revisions keep the record already there.
template <Syncable R> bool wins(const R& candidate, const R& other)
{
    if (!candidate.revision)
        return false;
    if (!other.revision)
        return true;
    return *other.revision < *candidate.revision;
}

namespace detail {
template <Syncable R> void sortById(std::vector<R>& records)
{
    std::ranges::stable_sort(records, [](const R& a, const R& b) {
        return std::string_view(a.id) < std::string_view(b.id);
    });
}
} // namespace detail

/// One record per identifier from `first` then `second`: the first copy met is held and a later
/// copy replaces it only when it wins. Ascending by `id`.
template <Syncable R>
std::vector<R> reconcile(const std::vector<R>& first, const std::vector<R>& second)
{
    std::vector<R> held;
    std::unordered_map<std::string_view, std::size_t> slot;
    held.reserve(first.size() + second.size());
    slot.reserve(first.size() + second.size());
    auto take = [&](const R& record) {
        auto [it, inserted] = slot.try_emplace(std::string_view(record.id), held.size());
        if (inserted)
            held.push_back(record);
        else if (wins(record, held[it->second]))
            held[it->second] = record;
    };
    // `slot` keys view the ids of `first` and `second`, which outlive this call, never `held`.
    for (const R& r : first)
        take(r);
    for (const R& r : second)
        take(r);
    detail::sortById(held);
    return held;
}

/// The incoming records worth writing over the local ones, ascending by `id`. Several incoming
/// copies of one identifier are first reduced to the one `reconcile` would hold, so an older
/// copy can never be written after a newer one. When several local records share an
/// identifier, the first of them is the one judged against.
template <Syncable R>
std::vector<R> incoming(const std::vector<R>& incomingRecords, const std::vector<R>& localRecords)
{
    std::unordered_map<std::string_view, const R*> local;
    local.reserve(localRecords.size());
    for (const R& r : localRecords)
        local.try_emplace(std::string_view(r.id), &r);

    std::vector<R> kept;
    for (R& candidate : reconcile(incomingRecords, std::vector<R>{})) {
        auto it = local.find(std::string_view(candidate.id));
        if (it == local.end() || wins(candidate, *it->second))
            kept.push_back(std::move(candidate));
    }
    return kept;
}

} // namespace LibraryMerge

} // namespace SwingModel
