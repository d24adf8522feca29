#pragma once

#include "LibraryArchive/LibraryManifest.h"
#include "Persistence/Connection.h"
#include "Persistence/LibraryDatabase.h"

#include <filesystem>

namespace LibraryArchive {

/// A complete, compact copy of the live library database, taken while the application runs.
struct LibrarySnapshot {
    /// Runs "VACUUM INTO" on a read connection of the database: the copy is of one snapshot,
    /// the last commit before it began, and the writer stays free for the application's writes
    /// however long the copy takes. Nothing may exist at `to` yet. Throws the database's error.
    static void write(const Persistence::LibraryDatabase& from, const std::filesystem::path& to);

    /// The row counts a manifest records of a library database: all and living sessions,
    /// swings and markers. Throws the database's error.
    static LibraryManifest::Counts rowCounts(Persistence::Connection& c);
};

} // namespace LibraryArchive
