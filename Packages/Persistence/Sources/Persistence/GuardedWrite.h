#pragma once

namespace Persistence {

/// What a write made over a row as it was seen earlier did. It writes only while the swing
/// lives and the row is still stored as seen, deciding inside its own write transaction.
enum class GuardedWrite {
    stored,
    /// The swing or the row is gone (deleted or never stored): nothing was written.
    gone,
    /// Another writer stored the row differently since it was seen: nothing was written.
    changed,
};

} // namespace Persistence
