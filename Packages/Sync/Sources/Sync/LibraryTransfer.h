#pragma once

#include "Persistence/LibraryDatabase.h"
#include "SwingModel/Records.h"
#include "Sync/SyncPayload.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Sync {

/// What a sync needs beyond the rows: the outcome of receiving one, the swings still waiting
/// for their proxy, and pulling another library folder's rows and media.
class LibraryTransfer {
public:
    struct Summary {
        /// Rows written.
        std::int64_t rows = 0;
        /// Files kept, and their bytes: a file that arrives again replaces the copy before it
        /// and counts once, by the bytes of the copy kept.
        std::int64_t mediaFiles = 0;
        std::int64_t mediaBytes = 0;
        /// Wanted paths the other side did not supply, in the order asked.
        std::vector<std::string> mediaUnavailable;
        /// One "<path>: <what went wrong>" per file that arrived but could not be written.
        std::vector<std::string> mediaFailures;
        bool operator==(const Summary&) const = default;
    };

    LibraryTransfer(Persistence::LibraryDatabase database, std::filesystem::path libraryRoot)
        : database_(std::move(database)), root_(std::move(libraryRoot))
    {
    }

    /// The living swings whose proxy is absent (or whose path leaves the library), in the order
    /// read.
    std::vector<SwingModel::SwingRecord> swingsMissingMedia() const;
    /// Copies the proxies `rows` needs from `otherRoot`, then merges the rows by revision in one
    /// write transaction.
    Summary pull(const SyncPayload& rows, const std::filesystem::path& otherRoot) const;

private:
    Persistence::LibraryDatabase database_;
    std::filesystem::path root_;
};

} // namespace Sync
