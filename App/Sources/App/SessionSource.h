#pragma once

#include "Persistence/LibraryDatabase.h"
#include "SwingModel/Records.h"
#include "SwingModel/SourceFingerprint.h"

#include <cstdint>
#include <filesystem>
#include <stop_token>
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

/// What the session's recording must be to hold `swing`: the session's fingerprint when it has
/// one, else a video of the swing's frame duration and size that reaches the swing's last frame
/// (a count that stops at the 64-bit range's end, so a stored last frame far past any recording
/// matches none).
SwingModel::SourceExpectation expectation(const SwingModel::SessionRecord& session,
                                          const SwingModel::SwingRecord& swing);

/// Stores the fingerprint of `resolvedURL` in a session that has none, but only when that file
/// came from a live bookmark among `candidates`. True when the fingerprint was stored; a
/// session deleted or given a fingerprint meanwhile is left as it is. Blocks while the file is
/// probed: call it off the GUI thread. Never throws; once `stop` is asked it stores nothing and
/// reads no further packet.
bool backfillIfSafe(const SwingModel::SessionRecord& session,
                    const std::filesystem::path& resolvedURL,
                    const std::vector<Candidate>& candidates,
                    const Persistence::LibraryDatabase& database, std::stop_token stop = {});

/// Gives every living session without a fingerprint the fingerprint of its recording, when its
/// live bookmark leads to a file verified against its first swing. Returns how many sessions
/// were given one. Runs for a while: call it on a worker. Never throws.
std::int64_t backfillAll(const std::filesystem::path& libraryRoot,
                         const Persistence::LibraryDatabase& database, std::stop_token stop = {});

} // namespace SessionSource
} // namespace App
