#pragma once

#include "Persistence/LibraryDatabase.h"

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

namespace Sync {

/// Re-renders upright the proxies of received swings whose stored transform is not the
/// identity (a phone's sideways recording), with a new filmstrip, into the swing's own media
/// folder, and stores the swing with the identity transform and its new media.
namespace ReceivedMediaNormalizer {

struct Result {
    /// Swings re-rendered and stored.
    std::int64_t rerendered = 0;
    /// For each swing that could not be re-rendered or stored, its proxy path before the run.
    std::vector<std::string> failedPaths;
    bool operator==(const Result&) const = default;
};

/// Whether a transform is the identity, each of its six numbers within 0.0001.
bool isUpright(const std::vector<double>& transform);

/// Never throws; a swing that fails stays as it was and is tried again next run. Runs one at a
/// time in the process: a second call waits for the first. Each swing is stored by changing
/// only the fields the re-render sets on the row as it stands then, and only while that row
/// still names the proxy and transform that were rendered, so an edit or a newer sync saved
/// meanwhile is never overwritten. Blocks while media work runs; call it off the GUI thread.
Result run(const Persistence::LibraryDatabase& database, const std::filesystem::path& libraryRoot,
           std::stop_token stop = {});

} // namespace ReceivedMediaNormalizer

} // namespace Sync
