/*
 * Runs an archive import on a worker and reports its end through one callback; a start while
 * another import runs returns without calling onEnd.
 */
#include "App/RecoveryImport.h"

#include "App/ArchiveFailureText.h"
#include "LibraryArchive/LibraryImporter.h"

#include <memory>

namespace App {

void RecoveryImport::start(const std::filesystem::path& archive,
                           const std::filesystem::path& libraryRoot, OnEnd onEnd)
{
    if (isTaskRunning())
        return;
    // Written by the worker and read by the end callback; it stays empty on success.
    auto outcome = std::make_shared<std::optional<std::string>>();
    startTask(
        [archive, libraryRoot, outcome](TaskContext& task) {
            try {
                LibraryArchive::LibraryImporter importer;
                const auto staged = importer.prepare(archive, libraryRoot, {}, task.stopToken());
                // Reached only when staging threw nothing, so a failed prepare swaps nothing in.
                importer.commit(staged, libraryRoot);
            } catch (const std::exception& error) {
                *outcome = archiveFailureText(error);
            } catch (...) {
                *outcome = "The operation couldn’t be completed.";
            }
        },
        [outcome, onEnd = std::move(onEnd)](bool) {
            if (onEnd)
                onEnd(*outcome);
        });
}

} // namespace App
