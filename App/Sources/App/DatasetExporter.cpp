/*
 * Exports the shafts drawn on swing frames as a training set: one JPEG still per labelled frame
 * and one annotations document that names the stills. The library is read first, on the calling
 * thread, into plain copies, so the worker task needs neither the database nor the environment.
 * The task goes swing by swing: it decodes the frames from the proxy, writes the stills, and keeps
 * a label only for a still that reached the disk. The annotations are written last, from those
 * labels. Progress, summary and failure text return as posted calls, because they are observable
 * state of the GUI thread.
 */
#include "App/DatasetExporter.h"

#include "App/FailureText.h"

#include "AnalysisCore/ShaftDataset.h"
#include "App/LibraryPaths.h"
#include "Persistence/AtomicFile.h"
#include "Persistence/ShaftPlacementRepository.h"
#include "SwingModel/Cancellation.h"
#include "SwingModel/JsonCoding.h"
#include "SwingModel/Uuid.h"
#include "ZuruvEri/DiskRefusal.h"
#include "ZuruvEri/KeyFrameExtractor.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace App {

namespace {

// One swing with the placements to export from it: at least one, in ascending frame order.
struct Gathered {
    SwingModel::SwingRecord swing;
    std::vector<SwingModel::ShaftPlacement> placements;
};

/// Every placement kept, by swing. Throws when the library cannot be read: a part of it that
/// cannot be read is no part without shafts, and a dataset short of it would pass for whole.
std::vector<Gathered> gather(const AppEnvironment& environment, bool includingSuggested)
{
    const Persistence::ShaftPlacementRepository placements(environment.database());
    std::vector<Gathered> out;
    for (const auto& session : environment.sessions().fetchAll()) {
        for (auto& swing : environment.swings().fetchAll(session.id)) {
            // The identifier names the stills: only an upper-case UUID may become a file name.
            if (!SwingModel::Uuid::isUpperCaseText(swing.id))
                continue;
            auto kept = placements.fetchAll(swing.id);
            // Suggested placements stay only when asked for. A swing left with none is dropped
            // below, so an empty result means that there is nothing to export.
            std::erase_if(kept,
                          [&](const auto& p) { return p.isSuggested && !includingSuggested; });
            // Stable, so placements on the same frame keep the order they were fetched in, and the
            // task's search by frame takes the first of them.
            std::stable_sort(kept.begin(), kept.end(),
                             [](const auto& a, const auto& b) { return a.frame < b.frame; });
            if (!kept.empty())
                out.push_back({std::move(swing), std::move(kept)});
        }
    }
    return out;
}

/// The platform encoder's pretty-printed form with sorted keys, which escapes every solidus.
std::string documentText(const AnalysisCore::ShaftDataset::File& file)
{
    // nlohmann::json holds object keys in a sorted map, so parsing the text again orders them,
    // whatever order the model's own JSON form has.
    const nlohmann::json sorted = nlohmann::json::parse(SwingModel::toJson(file).dump());
    std::string text;
    for (const char c : sorted.dump(2)) {
        // A solidus can only stand inside a string in JSON text.
        if (c == '/')
            text += '\\';
        // With the backslash before it, "images/a.jpg" becomes "images\/a.jpg", which a JSON
        // reader turns back into the same string.
        text += c;
    }
    return text;
}

// Adds an "s" for every count but one: 1 gives "1 still", 0 gives "0 stills".
std::string plural(std::int64_t count, const std::string& word)
{
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

/// What the disk said when it refused a write, told once however many files it refused.
std::string because(const std::optional<std::string>& disk)
{
    return disk ? " " + *disk : std::string();
}

std::string refused(std::int64_t unwritten, const std::optional<std::string>& disk)
{
    return plural(unwritten, "still") + " could not be written to the chosen folder." +
           because(disk);
}

/// The stills that did not make it, by why: the chosen folder refused them, or their frames
/// would not decode. Nothing when every one was written.
std::optional<std::string> missingStills(std::int64_t unwritten, std::int64_t undecoded,
                                         const std::optional<std::string>& disk)
{
    // Either sentence can stand alone. With 2 unwritten, 1 undecoded and no word from the disk the
    // text is "2 stills could not be written to the chosen folder. 1 labelled frame would not
    // decode."
    std::string text;
    if (unwritten > 0)
        text = refused(unwritten, disk);
    if (undecoded > 0)
        text +=
            (text.empty() ? "" : " ") + plural(undecoded, "labelled frame") + " would not decode.";
    if (text.empty())
        return std::nullopt;
    return text;
}

} // namespace

DatasetExporter::DatasetExporter(FolderChooser chooseFolder,
                                 std::function<std::shared_ptr<AppEnvironment>()> environment,
                                 QObject* parent)
    : Coordinator(parent), chooseFolder_(std::move(chooseFolder)),
      environment_(std::move(environment))
{
}

std::string DatasetExporter::stillName(const std::string& swingID, std::int64_t frame)
{
    // Five digits are the least width, not the most: frame 42 gives "-00042.jpg", frame 123456
    // keeps all six digits. A 64-bit number takes at most 20 characters, so the buffer holds it
    // and its terminator.
    char number[32];
    std::snprintf(number, sizeof number, "%05lld", static_cast<long long>(frame));
    return swingID + "-" + number + ".jpg";
}

void DatasetExporter::exportDataset(bool includingSuggested)
{
    if (isTaskRunning())
        return;
    const auto environment = environment_();
    if (!environment)
        return;
    // A cancelled dialog, like a missing chooser, returns before any state is touched, so the
    // previous export's summary or error stays on show.
    const auto folder = chooseFolder_ ? chooseFolder_() : std::nullopt;
    if (!folder)
        return;

    std::vector<Gathered> gathered;
    try {
        gathered = gather(*environment, includingSuggested);
    } catch (const std::exception& error) {
        assign(errorMessage_,
               std::optional<std::string>(std::string("Could not read the library: ") +
                                          failureText(error)),
               &DatasetExporter::errorMessageChanged);
        return;
    }
    if (gathered.empty()) {
        assign(errorMessage_,
               std::optional<std::string>("No shafts have been placed yet. Draw the club on a few "
                                          "frames first — a detector is trained on those and "
                                          "nothing else."),
               &DatasetExporter::errorMessageChanged);
        return;
    }
    // Counts placements, not swings, because progress moves by one for each still written. Stills
    // that fail are not counted as done, so progress may end short of the total.
    std::int64_t total = 0;
    for (const auto& g : gathered)
        total += static_cast<std::int64_t>(g.placements.size());
    assign(lastSummary_, std::optional<std::string>(), &DatasetExporter::lastSummaryChanged);
    assign(errorMessage_, std::optional<std::string>(), &DatasetExporter::errorMessageChanged);

    const auto images = *folder / "images";
    std::error_code error;
    // The error code is deliberately not consulted: what matters is whether the folder is there
    // afterwards, be it new or left from an earlier export.
    std::filesystem::create_directories(images, error);
    if (!std::filesystem::is_directory(images)) {
        assign(errorMessage_,
               std::optional<std::string>("The dataset could not be written: the folder “images” "
                                          "could not be made in the chosen folder."),
               &DatasetExporter::errorMessageChanged);
        return;
    }
    assign(progress_, std::optional<Progress>(Progress{0, total}),
           &DatasetExporter::progressChanged);

    const auto root = environment->libraryRoot();
    // Taken now, because the list is moved into the task below.
    const auto swingCount = static_cast<std::int64_t>(gathered.size());
    // The body uses `this` only inside posted calls, which run on the GUI thread while the
    // exporter exists; everything else it needs is captured by value.
    startTask(
        [this, gathered = std::move(gathered), root, folder = *folder, images, total,
         swingCount](TaskContext& task) {
            std::vector<AnalysisCore::ShaftDataset::Label> labels;
            std::int64_t unwritten = 0;
            std::int64_t undecoded = 0;
            std::optional<std::string> disk;
            for (const auto& [swing, placements] : gathered) {
                // Leaving the loop does not skip what follows: annotations are still attempted for
                // the stills written so far. The summary is not shown, because a cancelled task is
                // no longer current and its post is dropped.
                if (task.isCancelled())
                    break;
                // The two counts before this swing let its undecoded frames be found by
                // subtraction at the end of the loop: 5 placements with 3 new labels and 1 refused
                // still leave 5 - 3 - 1 = 1 undecoded.
                const auto labelledBefore = static_cast<std::int64_t>(labels.size());
                const auto unwrittenBefore = unwritten;
                const auto proxy = LibraryPaths::mediaFile(root, swing.proxyPath);
                std::vector<std::int64_t> frames;
                for (const auto& p : placements)
                    frames.push_back(p.frame);
                std::vector<ZuruvEri::KeyFrameExtractor::Extracted> stills;
                try {
                    // Without a usable proxy path the list of stills stays empty, and all the
                    // swing's placements then count as undecoded.
                    if (proxy)
                        stills = ZuruvEri::KeyFrameExtractor::extract(
                            *proxy, frames, swing.frameDuration, swing.displaySize.height(),
                            task.stopToken());
                } catch (const SwingModel::CancellationError&) {
                    break;
                }
                for (const auto& still : stills) {
                    const auto placement =
                        std::find_if(placements.begin(), placements.end(),
                                     [&](const auto& p) { return p.frame == still.frame; });
                    if (placement == placements.end())
                        continue;
                    // A still that cannot be encoded is passed over without a count of its own;
                    // the subtraction below counts it among the undecoded.
                    const auto jpeg = ZuruvEri::KeyFrameExtractor::jpeg(still.image, 0.92);
                    if (!jpeg)
                        continue;
                    const std::string name = stillName(swing.id, still.frame);
                    // A label without its picture would teach nothing and break the reader.
                    if (!Persistence::writeAtomically(
                            images / name,
                            std::string_view(reinterpret_cast<const char*>(jpeg->data()),
                                             jpeg->size()))) {
                        // errno is read straight after the failed write, before another call can
                        // change it. The first explanation obtained is kept for the whole export;
                        // later refusals only add to the count.
                        if (!disk)
                            disk = ZuruvEri::DiskRefusal::sentence(errno);
                        ++unwritten;
                        continue;
                    }
                    // The path is relative to the folder that holds the annotations, so the
                    // dataset can be moved as a whole.
                    labels.push_back({"images/" + name, swing.displaySize, *placement});
                    // The number is captured by value on the worker, because the list goes on
                    // growing while the post waits for the GUI thread.
                    task.postIfCurrent(
                        [this, done = static_cast<std::int64_t>(labels.size()), total] {
                            assign(progress_, std::optional<Progress>(Progress{done, total}),
                                   &DatasetExporter::progressChanged);
                        });
                }
                // What this swing's frames did not give: no still, or one not written.
                undecoded += static_cast<std::int64_t>(placements.size()) -
                             (static_cast<std::int64_t>(labels.size()) - labelledBefore) -
                             (unwritten - unwrittenBefore);
            }

            // Both may end up set: an export that lost some stills has a summary of what was
            // written and a failure text for the rest.
            std::optional<std::string> summary;
            std::optional<std::string> failure;
            const auto document = AnalysisCore::ShaftDataset::file(labels);
            // Refused writes are named before decoding trouble: the chosen folder is something the
            // user can change. Undecoded frames are blamed only when no write was refused.
            if (!document && unwritten > 0) {
                failure = "The dataset could not be written: " + refused(unwritten, disk);
            } else if (!document) {
                failure = "Nothing could be exported — none of the labelled frames would decode.";
            } else {
                // Stays empty when the document cannot be turned into text. That tells the two
                // failures apart below: the disk is asked for its reason only when a write was
                // really tried.
                std::optional<std::string> text;
                try {
                    text = documentText(*document);
                } catch (const std::exception&) {
                    // A document without a JSON form is reported below like a failed write.
                }
                // Written after the stills, so each picture it names is already in place when it
                // appears.
                if (text && Persistence::writeAtomically(folder / "annotations.json", *text)) {
                    summary = "Exported " +
                              plural(static_cast<std::int64_t>(labels.size()), "labelled frame") +
                              " from " + plural(swingCount, "swing") + ".";
                    failure = missingStills(unwritten, undecoded, disk);
                } else
                    failure = "The annotations could not be written." +
                              because(text ? ZuruvEri::DiskRefusal::sentence(errno) : std::nullopt);
            }
            // One post sets both, so they change in the same turn of the GUI thread. It is queued
            // before the task's end, so the result is there when the progress goes away.
            task.postIfCurrent([this, summary, failure] {
                assign(lastSummary_, summary, &DatasetExporter::lastSummaryChanged);
                assign(errorMessage_, failure, &DatasetExporter::errorMessageChanged);
            });
        },
        [this](bool) {
            assign(progress_, std::optional<Progress>(), &DatasetExporter::progressChanged);
        });
}

} // namespace App
