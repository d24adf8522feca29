#pragma once

#include "Persistence/LibraryDatabase.h"

#include <cstdint>
#include <string>

namespace Persistence {

/// Changes a session's impact offset and moves its swings' "Impact" markers with it, in one
/// write transaction. Neither the markers nor the session get a new revision.
class ImpactOffsetRepository {
public:
    struct Outcome {
        /// Markers whose frame changed.
        std::int64_t moved = 0;
        /// Markers left alone because, when not normalising, they were not where the previous
        /// offset put them (or there was no previous offset).
        std::int64_t pinned = 0;
        /// Markers whose new position had to be clamped into the swing's frames.
        std::int64_t clamped = 0;
        /// Living swings without a detected impact or without a living "Impact" marker.
        std::int64_t skipped = 0;
        bool operator==(const Outcome&) const = default;
    };

    explicit ImpactOffsetRepository(LibraryDatabase database) : database_(std::move(database)) {}

    /// With `normalising` false (the user's calibration) a marker placed by hand stays put;
    /// with true (backfill) every marker goes to its detected frame plus the new offset. A
    /// session that is not living gives four zeros and writes nothing.
    Outcome apply(std::int64_t offsetFrames, const std::string& sessionID, bool normalising) const;

private:
    LibraryDatabase database_;
};

} // namespace Persistence
