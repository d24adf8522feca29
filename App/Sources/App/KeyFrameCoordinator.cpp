/*
 * Turns a swing's positions into titled stills and writes them out as JPEG files. A load picks the
 * frames, extracts them from the proxy video in a task and posts the stills back, where they are
 * kept only if the same swing is still the loaded one. Saving works on those kept stills: each is
 * named, encoded and written in turn, and the outcome ends up either in the summary or in the
 * error message. The loaded swing's ID ties the two halves together, since it decides whether a
 * load starts and whether its result counts.
 */
#include "App/KeyFrameCoordinator.h"

#include "App/AppEnvironment.h"
#include "App/KeyFrameFiles.h"
#include "App/LibraryPaths.h"

#include "AnalysisCore/KeyFrameSelection.h"
#include "ZuruvEri/DiskRefusal.h"
#include "ZuruvEri/KeyFrameExtractor.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <system_error>

namespace App {

namespace {

constexpr double jpegQuality = 0.8;

/// Why a still was not written: the disk's refusal, which the golfer hears of once whatever
/// number of stills it refused, or the still's own reason.
struct NotWritten {
    // Set when the error has a sentence of its own in DiskRefusal; save() then reports that
    // sentence and leaves `reason` unused.
    std::optional<std::string> disk;
    std::string reason;
};

/// Writes beside the destination first and renames into place, so a failed write never leaves
/// half a file under the still's name. Says why it failed, or nothing.
std::optional<NotWritten> writeFile(const std::filesystem::path& destination,
                                    const std::vector<std::uint8_t>& bytes)
{
    // "P1.jpg" is first written as ".P1.jpg.partial" in the same folder, which keeps the rename
    // within one file system.
    std::string hidden = destination.filename().string();
    hidden.insert(hidden.begin(), '.');
    hidden.append(".partial");
    auto temporary = destination.parent_path() / hidden;
    std::error_code error;
    // Streams report failure only as a state, so errno is read for the cause; clearing it keeps
    // out a value left by some earlier call.
    errno = 0;
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Most of a small file reaches the disk only when the stream is flushed at close: a full
    // disk shows there, and the partial file must not be renamed into place.
    out.close();
    if (!out) {
        // Taken before the removal below, which may change errno.
        const int refused = errno;
        std::filesystem::remove(temporary, error);
        return NotWritten{ZuruvEri::DiskRefusal::sentence(refused),
                          refused != 0 ? std::generic_category().message(refused)
                                       : std::string("the file could not be written")};
    }
    // Replaces a file already there by that name, so saving the same stills twice into one folder
    // overwrites the first set.
    std::filesystem::rename(temporary, destination, error);
    if (error) {
        // Built before remove() reuses `error`, which would wipe out the rename's own code.
        NotWritten why{ZuruvEri::DiskRefusal::sentence(error), error.message()};
        std::filesystem::remove(temporary, error);
        return why;
    }
    return std::nullopt;
}

} // namespace

KeyFrameCoordinator::KeyFrameCoordinator(const AppEnvironment& environment,
                                         FolderChooser chooseFolder, QObject* parent)
    : Coordinator(parent), libraryRoot_(environment.libraryRoot()),
      chooseFolder_(std::move(chooseFolder))
{
}

void KeyFrameCoordinator::setFrames(std::vector<KeyFrameImage> frames)
{
    frames_ = std::move(frames);
    emit framesChanged();
}

void KeyFrameCoordinator::load(const SwingModel::SwingRecord& swing,
                               const std::vector<AnalysisCore::PPosition>& positions)
{
    // The ID is set as soon as a load starts and stays after one that failed, so trying the same
    // swing again needs forget() or another swing's load in between.
    if (loadedSwingID_ == swing.id)
        return;
    assign(loadedSwingID_, std::optional<std::string>(swing.id),
           &KeyFrameCoordinator::loadedSwingIDChanged);
    cancelTask();
    setLastSummary(std::nullopt);
    setFrames({});
    assign(isLoading_, true, &KeyFrameCoordinator::isLoadingChanged);

    auto selection = AnalysisCore::KeyFrameSelection::frames(positions, maximumStills);
    auto proxy = LibraryPaths::mediaFile(libraryRoot_, swing.proxyPath);
    // With no frame to show or no usable proxy path the load ends here, with an empty list and no
    // error message.
    if (selection.empty() || !proxy) {
        assign(isLoading_, false, &KeyFrameCoordinator::isLoadingChanged);
        return;
    }
    // Everything the task needs is captured by value, because `swing` and `positions` are
    // references that may not outlive this call.
    startTask([this, selection = std::move(selection), proxy = *proxy,
               frameDuration = swing.frameDuration, swingID = swing.id](TaskContext& task) {
        std::vector<std::int64_t> wanted;
        // These pointers lead into the captured `selection`, which must stay unmodified while the
        // task uses them.
        std::map<std::int64_t, const AnalysisCore::KeyFrameSelection::Frame*> byFrame;
        for (const auto& entry : selection) {
            wanted.push_back(entry.frame);
            byFrame.emplace(entry.frame, &entry);
        }
        std::vector<KeyFrameImage> stills;
        std::optional<std::string> failure;
        try {
            for (auto& extracted : ZuruvEri::KeyFrameExtractor::extract(
                     proxy, wanted, frameDuration, maximumHeight, task.stopToken())) {
                auto found = byFrame.find(extracted.frame);
                if (found == byFrame.end())
                    continue;
                stills.push_back({extracted.frame, found->second->title(), found->second->label(),
                                  std::move(extracted.image)});
            }
        } catch (const std::exception&) {
            // A stopped load leaves without posting, so it is not reported as a failure.
            if (task.isCancelled())
                return;
            // Any other error counts every still as unread: with 8 wanted, the text below says
            // "Could not read 8 of 8 key frames".
            stills.clear();
        }
        // The extractor leaves out what it cannot decode: the sheet would look merely short.
        if (stills.size() < wanted.size())
            failure = "Could not read " + std::to_string(wanted.size() - stills.size()) + " of " +
                      std::to_string(wanted.size()) + " key frames from this swing's video.";
        task.postIfCurrent(
            [this, swingID, stills = std::move(stills), failure = std::move(failure)]() mutable {
                // Stills of a swing that is no longer the loaded one are dropped, so they never
                // appear under another swing's ID.
                if (loadedSwingID_ != swingID)
                    return;
                setFrames(std::move(stills));
                assign(isLoading_, false, &KeyFrameCoordinator::isLoadingChanged);
                // The stills that could be read are already set by now; a failure is told in
                // addition to them.
                if (failure)
                    fail(*failure);
            });
    });
}

void KeyFrameCoordinator::forget()
{
    cancelTask();
    setLastSummary(std::nullopt);
    // Clearing the ID lets load() accept the same swing again, and makes a late result fail the ID
    // check there.
    assign(loadedSwingID_, std::optional<std::string>(),
           &KeyFrameCoordinator::loadedSwingIDChanged);
    setFrames({});
    assign(isLoading_, false, &KeyFrameCoordinator::isLoadingChanged);
}

void KeyFrameCoordinator::save(const std::string& /*swingTitle*/)
{
    // Leaving here, or on a cancelled folder choice, keeps the earlier summary and error message
    // as they were.
    if (frames_.empty() || !chooseFolder_)
        return;
    auto folder = chooseFolder_("Save Key Frames");
    if (!folder)
        return;
    // A summary of an earlier save would speak for this one.
    setLastSummary(std::nullopt);
    // A still that cannot be written does not stop the others; the golfer learns which ones,
    // and of a disk that refused them once, however many it refused.
    std::vector<std::string> notWritten;
    // Holds each distinct disk sentence once, in the order first met.
    std::vector<std::string> refusals;
    std::size_t written = 0;
    for (const auto& still : frames_) {
        const auto name = KeyFrameFiles::fileName(still.label, still.title, still.frame);
        auto destination = KeyFrameFiles::destination(*folder, name);
        if (!destination) {
            notWritten.push_back(name + " (not a file name in that folder)");
            continue;
        }
        auto data = ZuruvEri::KeyFrameExtractor::jpeg(still.image, jpegQuality);
        if (!data) {
            notWritten.push_back(name + " (the picture could not be made into a JPEG)");
            continue;
        }
        const auto why = writeFile(*destination, *data);
        if (!why)
            ++written;
        else if (!why->disk)
            notWritten.push_back(name + " (" + why->reason + ")");
        else if (std::find(refusals.begin(), refusals.end(), *why->disk) == refusals.end())
            refusals.push_back(*why->disk);
    }
    // One missing still is enough to withhold the summary and report a failure instead.
    if (written == frames_.size()) {
        setLastSummary("Saved " + std::to_string(written) +
                       (written == 1 ? " key frame to " : " key frames to ") + folder->string() +
                       ".");
        return;
    }
    // The number missing comes from `written`, not from the two lists, because several stills may
    // share one refusal: with 5 stills, 2 written and 3 refused by a full disk, it says "3 of 5"
    // and gives the disk's sentence once.
    std::string text = "Could not save " + std::to_string(frames_.size() - written) + " of " +
                       std::to_string(frames_.size()) + " key frames to " + folder->string() + ": ";
    for (std::size_t k = 0; k < notWritten.size(); ++k)
        text += (k == 0 ? "" : ", ") + notWritten[k];
    if (!notWritten.empty())
        text += ".";
    // The text so far ends in a space when no still was named, so the first refusal adds none;
    // otherwise a space parts it from the full stop.
    for (std::size_t k = 0; k < refusals.size(); ++k)
        text += (k == 0 && notWritten.empty() ? "" : " ") + refusals[k];
    fail(text);
}

void KeyFrameCoordinator::setLastSummary(std::optional<std::string> summary)
{
    assign(lastSummary_, std::move(summary), &KeyFrameCoordinator::lastSummaryChanged);
}

void KeyFrameCoordinator::fail(const std::string& text)
{
    assign(errorMessage_, std::optional<std::string>(text),
           &KeyFrameCoordinator::errorMessageChanged);
}

} // namespace App
