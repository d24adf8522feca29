/*
 * Lists the earlier libraries and adds up their sizes inside a task, then posts the result back
 * into the members that the getters read. A removal is checked against that same list and always
 * ends by starting a new listing.
 */
#include "App/KeptLibraries.h"

#include "App/AppEnvironment.h"
#include "App/FileManager.h"

#include <algorithm>

namespace App {

KeptLibraries::KeptLibraries(Trash trash, QObject* parent)
    : Coordinator(parent), trash_(trash ? std::move(trash) : Trash(&moveToTrash))
{
}

void KeptLibraries::refresh()
{
    startTask([this](TaskContext& task) {
        auto libraries = AppEnvironment::previousLibraries();
        std::int64_t total = 0;
        for (const auto& library : libraries) {
            task.throwIfCancelled();
            total += AppEnvironment::sizeOnDisk(library);
        }
        task.postIfCurrent([this, libraries = std::move(libraries), total] {
            // A refresh that finds the same folders and the same total stays silent.
            if (libraries == libraries_ && total == totalBytes_)
                return;
            libraries_ = libraries;
            totalBytes_ = total;
            emit changed();
        });
    });
}

std::optional<std::string> KeptLibraries::remove(const std::filesystem::path& library)
{
    std::optional<std::string> failure;
    // Only what is listed: the notice never names anything else to throw away.
    if (std::find(libraries_.begin(), libraries_.end(), library) != libraries_.end() &&
        !trash_(library))
        failure = "Could not move \u201c" + library.filename().string() + "\u201d to the trash.";
    // Reached on success, on refusal and for an unlisted path alike; an unlisted path returns no
    // failure.
    refresh();
    return failure;
}

} // namespace App
