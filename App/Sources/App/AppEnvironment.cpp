#include "App/AppEnvironment.h"

#include "App/FolderSize.h"

#include "LibraryArchive/LibraryImporter.h"
#include "Persistence/IdentifierMending.h"
#include "Persistence/LibraryIdentity.h"
#include "Persistence/OwnedRows.h"
#include "SwingModel/Uuid.h"

#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace App {

namespace fs = std::filesystem;

namespace {

std::shared_ptr<AppEnvironment>& currentEnvironment()
{
    static std::shared_ptr<AppEnvironment> environment;
    return environment;
}

// The database is opened only after the "Media" folder exists, so even a refused library
// gains one.
Persistence::LibraryDatabase openLibrary(const fs::path& root)
{
    fs::create_directories(root / "Media");
    auto database = Persistence::LibraryDatabase::open(root / "library.sqlite");
    database.migrate();
    // Best effort: a library that cannot be mended now opens as it is, and is mended later.
    try {
        const auto mended = Persistence::IdentifierMending::mend(database, root / "Media");
        for (const auto& swing : mended.keptForTheirFiles)
            qWarning("The swing \u201c%s\u201d keeps its identifier as it is: the media folder "
                     "of its upper-case form holds a file by the name of one of its own.",
                     swing.c_str());
        Persistence::IdentifierMending::mendMediaFolders(root / "Media", database);
    } catch (const std::exception& e) {
        qWarning("The library's identifiers could not be mended: %s", e.what());
    }
    // After the mending: a row naming its owner in another case than the owner's row has one
    // is that owner's, and would be taken for an orphan before.
    try {
        Persistence::OwnedRows::mendOrphans(database);
    } catch (const std::exception& e) {
        qWarning("The rows of deleted swings and sessions could not be marked deleted: %s",
                 e.what());
    }
    return database;
}

// The entries beside the root whose names start with the root's name and `marker`.
std::vector<fs::path> siblingsNamed(const std::string& marker)
{
    const fs::path root = AppEnvironment::defaultLibraryRoot();
    const std::string prefix = root.filename().string() + marker;
    std::vector<fs::path> found;
    std::error_code error;
    fs::directory_iterator entries(root.parent_path(), error);
    if (error)
        return found;
    for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        if (it->path().filename().string().starts_with(prefix))
            found.push_back(it->path());
    }
    return found;
}

[[noreturn]] void throwRenameError(const char* what, const fs::path& from, const fs::path& to)
{
    throw fs::filesystem_error(what, from, to, std::error_code(errno, std::generic_category()));
}

} // namespace

AppEnvironment::AppEnvironment(fs::path libraryRoot)
    : libraryRoot_(std::move(libraryRoot)), database_(openLibrary(libraryRoot_)),
      sessions_(database_), swings_(database_), markers_(database_),
      ingest_(std::make_unique<ZuruvEri::IngestService>(libraryRoot_))
{
}

std::shared_ptr<AppEnvironment> AppEnvironment::current()
{
    return currentEnvironment();
}

void AppEnvironment::setCurrent(std::shared_ptr<AppEnvironment> environment)
{
    currentEnvironment() = std::move(environment);
}

fs::path AppEnvironment::defaultLibraryRoot()
{
    fs::path base;
    // A relative value is invalid by the base-directory rules and is ignored.
    if (const char* data = std::getenv("XDG_DATA_HOME");
        data && *data && fs::path(data).is_absolute())
        base = data;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = fs::path(home) / ".local" / "share";
    else if (const passwd* user = getpwuid(getuid()); user && user->pw_dir)
        base = fs::path(user->pw_dir) / ".local" / "share";
    else
        base = fs::temp_directory_path();
    return base / Persistence::LibraryIdentity::bundleIdentifier;
}

std::vector<fs::path> AppEnvironment::previousLibraries()
{
    auto found = siblingsNamed(".previous-");
    std::stable_sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() > b.filename().string();
    });
    return found;
}

int AppEnvironment::systemRename(const char* from, const char* to, unsigned int flags)
{
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}

namespace {

/// The file system cannot do what the flags ask (as on some network and FUSE mounts).
bool unsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

/// Moves `from` to `to` only when nothing is at `to`. Without the atomic refusal in the file
/// system, the check is made just before a plain rename.
void moveWithoutReplacing(const AppEnvironment::Rename& rename, const fs::path& from,
                          const fs::path& to, const char* what)
{
    if (rename(from.c_str(), to.c_str(), RENAME_NOREPLACE) == 0)
        return;
    if (!unsupported(errno))
        throwRenameError(what, from, to);
    struct stat info {};
    if (lstat(to.c_str(), &info) == 0) {
        errno = EEXIST;
        throwRenameError(what, from, to);
    }
    if (rename(from.c_str(), to.c_str(), 0) != 0)
        throwRenameError(what, from, to);
}

} // namespace

void AppEnvironment::restore(const fs::path& previous, const Rename& rename)
{
    const fs::path root = defaultLibraryRoot();
    struct stat info {};
    if (lstat(root.c_str(), &info) != 0) {
        // Nothing in the way; refuse to overwrite whatever appears there meanwhile.
        moveWithoutReplacing(rename, previous, root, "Could not move the kept library into place");
        return;
    }
    const fs::path backup =
        root.parent_path() / (root.filename().string() + ".failed-" + SwingModel::Uuid::random());
    // One atomic exchange: at no moment is there no library folder, or two half libraries.
    if (rename(previous.c_str(), root.c_str(), RENAME_EXCHANGE) == 0) {
        moveWithoutReplacing(rename, previous, backup, "Could not set the replaced library aside");
        return;
    }
    if (!unsupported(errno))
        throwRenameError("Could not put the kept library back", previous, root);

    // Without the exchange: the library aside first, then the kept one into its place. Each
    // step leaves both libraries whole under names of their own, and a failed second step puts
    // the library back where it was.
    moveWithoutReplacing(rename, root, backup, "Could not set the replaced library aside");
    try {
        moveWithoutReplacing(rename, previous, root, "Could not put the kept library back");
    } catch (const fs::filesystem_error& failed) {
        try {
            moveWithoutReplacing(rename, backup, root, "");
        } catch (const fs::filesystem_error&) {
            // Both libraries are still whole: the replaced one under the backup's name.
            throw fs::filesystem_error(
                "Could not put the kept library back, nor the replaced library, which stays "
                "beside it",
                previous, backup, failed.code());
        }
        throw;
    }
}

std::int64_t AppEnvironment::sizeOnDisk(const fs::path& folder)
{
    return FolderSize::allocatedBytes(folder);
}

void AppEnvironment::clearAbandonedStaging()
{
    // A swap that a killed import left half done is finished first: until then one of the
    // staging names may hold the new library.
    LibraryArchive::LibraryImporter::recoverInterruptedImport(defaultLibraryRoot());
}

} // namespace App
