#pragma once

#include "SwingModel/Records.h"

#include <filesystem>
#include <vector>

namespace App {

/// Where a session's source video may be now, and whether a file found there may supply the
/// session's missing fingerprint.
namespace SessionSource {

struct Candidate {
    std::filesystem::path url;
    /// Only for the file the bookmark led to while it was not stale: the one place trusted to
    /// be the very file the session was imported from.
    bool fromLiveBookmark = false;

    bool operator==(const Candidate&) const = default;
};

/// The bookmark's file first, then the stored path unless it is the same file path. Safe on
/// any thread; it only looks at the file system.
std::vector<Candidate> candidates(const SwingModel::SessionRecord& session);

} // namespace SessionSource
} // namespace App
