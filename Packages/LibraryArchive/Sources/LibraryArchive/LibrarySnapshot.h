#pragma once

#include "Persistence/LibraryDatabase.h"

#include <filesystem>

namespace LibraryArchive {

/// A complete, compact copy of the live library database, taken while the application runs.
struct LibrarySnapshot {
    /// Runs "VACUUM INTO" on the database's writer, outside any transaction, so no write of the
    /// application interleaves with the copy. Nothing may exist at `to` yet. Throws the
    /// database's error.
    static void write(const Persistence::LibraryDatabase& from, const std::filesystem::path& to);
};

} // namespace LibraryArchive
