#pragma once

#include "LibraryArchive/ImportError.h"
#include "LibraryArchive/LibraryManifest.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>

namespace LibraryArchive {

/// Turns an archive back into the library in three calls, so the user can confirm in between
/// and the live library stays untouched until the very end:
///
/// - `inspect` reads and validates the manifest and the entry names, checks that the library
///   has room for the import, and checks the database as `prepare` does, in a staging folder of
///   its own removed again, so that the counts the user confirms are those of the library that
///   would arrive;
/// - `prepare` extracts the library's own entries (`LibraryLayout`) into "<root>.incoming-<UUID>"
///   beside the library and proves it usable
///   (free space, safe names and checksums, a schema exactly as the migrations make it for the
///   version the database claims before anything of ours reads a row of it, integrity,
///   identity, migrations, the rows the manifest counts, every row passing
///   `SwingModel::RowCheck`, media); the database comes first, and only the media of the
///   swings it holds follow. The archive's "README.txt" and "manifest.json" describe the archive
///   and stay out of the library. A living swing without its movie is taken as waiting for its
///   video only when the archive holds nothing in that swing's media folder, every media file
///   in it is one the database names under the name it names, and it holds exactly the media
///   its manifest lists; otherwise the archive lost the movie on the way and is refused;
/// - `commit` swaps it in and keeps the replaced library as "<root>.previous-<stamp>".
///
/// The swap is recorded in "<root>.swap" beside the library before anything moves, so a process
/// killed in the middle is finished by `recoverInterruptedImport` at the next start, which also
/// removes the staging folders a killed `inspect` or `prepare` left. Keeps no
/// state; safe to use from any thread.
class LibraryImporter {
public:
    using Progress = std::function<void(double)>;

    /// The points an import passes, for an observer (a kill-safety test stops the process at
    /// each of them).
    enum class Step {
        stagingCreated,
        entryExtracted,
        databaseValidated,
        databaseMigrated,
        mediaChecked,
        swapRecorded,
        stagedRenamed,
        swapped,
        committed,
    };

    struct Environment {
        /// Bytes available for important use on the volume holding a path.
        std::function<std::int64_t(const std::filesystem::path&)> availableCapacity;
        std::function<void(Step)> reached;
    };

    LibraryImporter();
    explicit LibraryImporter(Environment environment);

    /// The manifest, read (at most `manifestSizeLimit` bytes), decoded and validated against
    /// this application's migrations and annotation schema; then every entry name must be safe
    /// and one a library archive holds (ArchiveError unsafeEntryName, foreignEntry); then the
    /// volume must have the room `prepare` needs (ImportError notEnoughSpace), judged before the
    /// golfer is asked anything; then the database, extracted into a staging folder beside
    /// `libraryRoot` and removed again, must pass the checks of `prepare` and hold the rows the
    /// manifest counts (ImportError manifestMismatch). Without a library root the folder lies in
    /// the system's temporary folder, where no start-up recovery looks. Writes nothing else.
    /// Reports the fraction done as it goes; once `stop` is requested it gives up within a piece
    /// of the database or a step of a statement. Throws ArchiveError, SwingModel::DecodingError,
    /// LibraryManifest::ManifestError, ImportError, SwingModel::CancellationError, and file and
    /// database errors.
    LibraryManifest inspect(const std::filesystem::path& archive,
                            const std::filesystem::path& libraryRoot = {},
                            const Progress& progress = {}, std::stop_token stop = {}) const;

    /// The staged folder, a complete library ready for `commit`. Any failure removes it.
    /// Throws what `inspect` throws, ImportError, ArchiveError, SwingModel::CancellationError
    /// when `stop` is requested during extraction, and file and database errors.
    std::filesystem::path prepare(const std::filesystem::path& archive,
                                  const std::filesystem::path& libraryRoot,
                                  const Progress& progress = {}, std::stop_token stop = {}) const;

    /// Swaps the staged folder in as the library folder and returns where the replaced library
    /// was kept, or nothing when there was no library folder. On a failure the library folder
    /// is unchanged and the staged folder stays (removed at the next start).
    std::optional<std::filesystem::path> commit(const std::filesystem::path& staged,
                                                const std::filesystem::path& libraryRoot) const;

    /// Run at start-up before the library opens: finishes a swap that a killed process left
    /// half done (the staged library was complete when the swap was recorded), then removes
    /// abandoned staging folders (of `prepare` and of `inspect`). Never fails: what cannot be done
    /// is left for the next start.
    static void recoverInterruptedImport(const std::filesystem::path& libraryRoot);

    /// The space an import needs: the larger of the manifest's media total and the archive's
    /// entry sizes, times 1.1, plus 64 MiB; the largest count when that does not fit.
    static std::int64_t requiredSpace(std::int64_t manifestMediaBytes,
                                      std::uint64_t archiveEntryBytes);

    static constexpr std::uint64_t manifestSizeLimit = 1 << 20;
    static constexpr std::int64_t supportedAnnotationSchema = 1;

private:
    Environment environment_;
};

} // namespace LibraryArchive
