#pragma once

#include "Persistence/LibraryDatabase.h"
#include "Persistence/MarkerRepository.h"
#include "Persistence/SessionRepository.h"
#include "Persistence/SwingRepository.h"
#include "ZuruvEri/IngestService.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace App {

/// The open library: its folder, its migrated database, the session, swing and marker
/// repositories over that one database, and the ingest service that writes swing media into
/// the folder. Built once the library folder is known and shared by every coordinator for the
/// life of the process; it has no close operation.
///
/// Beside the root live the kept previous libraries (name + ".previous-" + time), the folders a
/// restore replaced (name + ".failed-" + UUID) and archive imports being staged
/// (name + ".incoming-" + suffix). The static operations work without an open library.
class AppEnvironment {
public:
    /// Creates root/"Media" (and the root), opens root/"library.sqlite" and migrates it, builds
    /// the repositories and the ingest service. Throws the first failing step's error
    /// unchanged (a file-system error, `LibraryDatabase::TooNewError`, a migration failure); the
    /// folders already created stay.
    explicit AppEnvironment(std::filesystem::path libraryRoot);

    const std::filesystem::path& libraryRoot() const { return libraryRoot_; }
    /// root/"Media".
    std::filesystem::path mediaFolder() const { return libraryRoot_ / "Media"; }
    const Persistence::LibraryDatabase& database() const { return database_; }
    const Persistence::SessionRepository& sessions() const { return sessions_; }
    const Persistence::SwingRepository& swings() const { return swings_; }
    const Persistence::MarkerRepository& markers() const { return markers_; }
    const ZuruvEri::IngestService& ingest() const { return *ingest_; }

    /// The process-wide open library; nothing until the start-up sets it. GUI thread only.
    static std::shared_ptr<AppEnvironment> current();
    static void setCurrent(std::shared_ptr<AppEnvironment> environment);

    /// `$XDG_DATA_HOME` (default `~/.local/share`) joined with the bundle identifier.
    static std::filesystem::path defaultLibraryRoot();

    /// The kept previous libraries beside the root, newest first (by name, whose suffix is the
    /// time of the swap); files and folders alike. Empty when the folder cannot be listed.
    static std::vector<std::filesystem::path> previousLibraries();
    /// `renameat2(2)` between two paths relative to the working folder: 0, or -1 with `errno`.
    using Rename = std::function<int(const char* from, const char* to, unsigned int flags)>;
    static int systemRename(const char* from, const char* to, unsigned int flags);
    /// Puts a kept library in the root's place. When a library folder exists, the two are
    /// swapped in one atomic exchange and the replaced one is renamed to
    /// name + ".failed-" + a new UUID beside it; otherwise the kept library is moved into place.
    /// On a file system without the exchange the library is moved aside to that name first and
    /// the kept one into its place then; when that second move fails the library is moved back.
    /// Throws `std::filesystem::filesystem_error`. `rename` stands in for the system call.
    static void restore(const std::filesystem::path& previous, const Rename& rename = systemRename);
    /// Space the folder's regular files take on disk (allocated blocks, not lengths); 0 when it
    /// cannot be walked. Links are not followed.
    static std::int64_t sizeOnDisk(const std::filesystem::path& folder);
    /// Finishes an archive import whose swap was interrupted, then removes every archive-import
    /// staging folder beside the root; failures are ignored.
    static void clearAbandonedStaging();

private:
    std::filesystem::path libraryRoot_;
    Persistence::LibraryDatabase database_;
    Persistence::SessionRepository sessions_;
    Persistence::SwingRepository swings_;
    Persistence::MarkerRepository markers_;
    std::unique_ptr<ZuruvEri::IngestService> ingest_;
};

} // namespace App
