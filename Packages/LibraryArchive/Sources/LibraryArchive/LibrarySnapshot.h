#pragma once

#include "LibraryArchive/LibraryManifest.h"
#include "Persistence/Connection.h"
#include "Persistence/LibraryDatabase.h"

#include <filesystem>

namespace LibraryArchive {

/// A complete copy of the live library database, taken while the application runs.
struct LibrarySnapshot {
    /// Copies the database as `Persistence::DatabasePool::copyInto` does: the writer stays free
    /// for the application's writes however long the copy takes, and the copy holds the library
    /// whole, as last committed before the copy began (or, where the writer serves every read,
    /// as it ended). Nothing may exist at `to` yet. Throws the database's error.
    static void write(const Persistence::LibraryDatabase& from, const std::filesystem::path& to);

    /// The row counts a manifest records of a library database: all and living sessions,
    /// swings and markers. Throws the database's error.
    static LibraryManifest::Counts rowCounts(Persistence::Connection& c);
};

} // namespace LibraryArchive
