#pragma once

#include "LibraryArchive/LibraryManifest.h"

#include "Persistence/LibraryDatabase.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>

namespace LibraryArchive {

/// The version texts of the exporting application, as the manifest records them.
struct AppVersion {
    std::string shortVersion;
    std::string build;
    bool operator==(const AppVersion&) const = default;
};

/// The library holds a row that no library would import: one failing the check every door
/// applies (`SwingModel::RowCheck`). `what()` names the row as the golfer knows it (the session
/// it is, or the swing it is or belongs to); nothing was written.
class UnexportableRow : public std::runtime_error {
public:
    /// `row` is the sentence naming the row, empty for the library's own device identifier.
    UnexportableRow(const std::string& refusal, const std::string& row);
};

/// Writes the whole library into one archive: a snapshot of the database as "library.sqlite",
/// "README.txt", every regular file under "Media" in name order, and "manifest.json" last. The
/// archive is written under a hidden temporary name beside the destination and moved over it
/// only once complete, so a failed or cancelled export leaves the destination as it was. The
/// archive holds what an import takes: a deleted row that fails the row check is left out (no
/// library holds it, so its deletion has nothing to tell), and a living one refuses the export
/// before anything is written, naming the row for the golfer to mend or delete. The export holds
/// the media folder (`SwingModel::MediaHolds`) from before its snapshot until it returns, so a
/// swing deleted meanwhile keeps its media until the archive is written whole.
/// Keeps no state; safe to use from any thread.
class LibraryExporter {
public:
    /// Receives the fraction written, from 0 to 1, on the exporting thread.
    using Progress = std::function<void(double)>;

    static const std::string readmeText;

    /// Which rows the archive holds.
    enum class Rows {
        /// What an import takes (see the class).
        importable,
        /// Every row as the library stores it, whatever an import says of it: an archive made
        /// to try an import's door.
        asStored,
    };
    /// Told on the exporting thread just before each media file is written, with its name in
    /// the archive.
    using Writing = std::function<void(const std::string& entry)>;

    explicit LibraryExporter(Rows rows = Rows::importable, Writing writing = {})
        : rows_(rows), writing_(std::move(writing))
    {
    }

    /// Throws UnexportableRow, ArchiveError::cannotRead when the library root is not a folder,
    /// ArchiveError
    /// cannotWrite for the temporary archive, SwingModel::CancellationError when `stop` is
    /// requested (looked at before each media file), and file and database errors as they
    /// come. Media files whose names the import would refuse, and symbolic links, are left
    /// out. Returns the manifest written into the archive.
    LibraryManifest exportLibrary(const std::filesystem::path& libraryRoot,
                                  const Persistence::LibraryDatabase& database,
                                  const std::filesystem::path& to, const AppVersion& appVersion,
                                  const Progress& progress = {}, std::stop_token stop = {}) const;

private:
    Rows rows_;
    Writing writing_;
};

} // namespace LibraryArchive
