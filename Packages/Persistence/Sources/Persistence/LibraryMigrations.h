#pragma once

#include "Persistence/Migrator.h"

namespace Persistence {

/// The library schema: fourteen migrations, `v1_initial` to `v14_shaft_placement_revisions`,
/// in the order they must run. From `v3_stamp_identity` on each writes its number into the
/// file's `user_version`.
struct LibraryMigrations {
    /// A new migrator with every migration registered, built afresh on each call.
    static Migrator migrator();
};

} // namespace Persistence
