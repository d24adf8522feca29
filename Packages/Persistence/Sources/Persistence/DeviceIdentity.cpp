#include "Persistence/DeviceIdentity.h"

#include "Persistence/RevisionLimitError.h"
#include "SwingModel/RowCheck.h"
#include "SwingModel/Uuid.h"

#include <algorithm>

namespace Persistence {

namespace {
constexpr const char* selectIdentifier = "SELECT value FROM library_metadata WHERE key = ?";
} // namespace

std::string DeviceIdentity::identifier(Connection& writer)
{
    if (auto stored = writer.fetchText(selectIdentifier, {"device_id"}))
        return *stored;
    auto created = SwingModel::Uuid::random();
    writer.execute("INSERT OR REPLACE INTO library_metadata (key, value) VALUES (?, ?)",
                   {"device_id", created});
    return created;
}

SwingModel::Revision DeviceIdentity::nextRevision(Connection& writer)
{
    auto device = identifier(writer);
    auto largest = writer.remembered(largestCounterKey);
    if (!largest) {
        // Shaft placements count too: their local edits are stamped, and a placement received
        // from the phone with a high counter must raise the next local one above it.
        // The largest stored counter even when every one is negative, as merging ranks them;
        // 0 only when nothing is stamped.
        std::optional<std::int64_t> found;
        for (const char* table : {"session", "swing", "marker", "shaft_placement"}) {
            auto sql = std::string("SELECT MAX(revision_counter) FROM ") + table;
            if (auto counter = writer.fetchInt64(sql))
                found = found ? std::max(*found, *counter) : *counter;
        }
        writer.remember(largestCounterKey, found.value_or(0));
        largest = found.value_or(0);
    }
    // No stamp past the largest counter a door takes: a revision this library makes must pass
    // every door its rows go through, its own archive's import and the phone's offer alike.
    if (*largest >= SwingModel::RowCheck::maximumRevisionCounter)
        throw RevisionLimitError();
    return {*largest + 1, std::move(device)};
}

std::string DeviceIdentity::identifier() const
{
    auto stored = database_.writer().read(
        [](Connection& c) { return c.fetchText(selectIdentifier, {"device_id"}); });
    if (stored)
        return *stored;
    return database_.writer().write([](Connection& c) { return identifier(c); });
}

SwingModel::Revision DeviceIdentity::nextRevision() const
{
    return database_.writer().write([](Connection& c) { return nextRevision(c); });
}

} // namespace Persistence
