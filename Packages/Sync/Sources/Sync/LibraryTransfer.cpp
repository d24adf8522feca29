/*
 * Finds the living swings that still lack their proxy file, and pulls another library folder's
 * media and rows into this one. A pull copies files first and merges rows last; a file that fails
 * is noted in the summary and does not stop the merge, so its swing can still turn up later among
 * those waiting for media.
 */
#include "Sync/LibraryTransfer.h"

#include "Persistence/RecordMapping.h"
#include "Sync/LibrarySync.h"
#include "Sync/MediaSync.h"

namespace Sync {

std::vector<SwingModel::SwingRecord> LibraryTransfer::swingsMissingMedia() const
{
    auto swings = database_.writer().read([](Persistence::Connection& c) {
        return Persistence::RecordQuery<SwingModel::SwingRecord>::all().fetchAll(c);
    });
    MediaSync media(root_);
    std::vector<SwingModel::SwingRecord> waiting;
    for (auto& swing : swings)
        if (!swing.deletedAt && !media.hasMedia(swing) && !media.isBeingDeleted(swing))
            waiting.push_back(std::move(swing));
    return waiting;
}

LibraryTransfer::Summary LibraryTransfer::pull(const SyncPayload& rows,
                                               const std::filesystem::path& otherRoot) const
{
    LibrarySync library(database_);
    library.payload(); // a library that cannot be read copies nothing
    MediaSync media(root_);
    Summary summary;
    // Each path gets its own receive() call, because that method throws at the first file it
    // cannot copy and would leave the remaining paths untried.
    for (const auto& path : media.missing(rows.swings)) {
        try {
            auto copied = media.receive({path}, otherRoot);
            summary.mediaFiles += static_cast<std::int64_t>(copied.paths.size());
            summary.mediaBytes += copied.bytes;
        } catch (const MediaSync::TransferError& e) {
            if (e.kind() == MediaSync::TransferError::Case::sourceMissing)
                summary.mediaUnavailable.push_back(path);
            else
                summary.mediaFailures.push_back(path + ": " + e.what());
        } catch (const std::exception& e) {
            summary.mediaFailures.push_back(path + ": " + e.what());
        }
    }
    summary.rows = library.merge(rows);
    return summary;
}

} // namespace Sync
