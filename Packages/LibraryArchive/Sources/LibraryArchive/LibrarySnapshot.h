#pragma once

#include "LibraryArchive/LibraryManifest.h"
#include "Persistence/Connection.h"
#include "Persistence/LibraryDatabase.h"

#include <filesystem>

namespace LibraryArchive {

/// A complete, compact copy of the live library database, taken while the application runs.
struct LibrarySnapshot {
    /// Runs "VACUUM INTO" on the database's writer, outside any transaction, so no write of the
    /// application interleaves with the copy. Nothing may exist at `to` yet. Throws the
    /// database's error.
    static void write(const Persistence::LibraryDatabase& from, const std::filesystem::path& to);

    /// The row counts a manifest records of a library database: all and living sessions,
    /// swings and markers. Throws the database's error.
    static LibraryManifest::Counts rowCounts(Persistence::Connection& c);
};

} // namespace LibraryArchive
