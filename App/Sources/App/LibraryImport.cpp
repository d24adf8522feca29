#include "App/AppSettings.h"
#include "App/FailureText.h"
#include "App/LibraryViewModel.h"
#include "App/SourceBookmark.h"

#include "Persistence/IngestedSwingRecord.h"
#include "Persistence/Timestamp.h"
#include "SwingModel/Cancellation.h"
#include "SwingModel/Uuid.h"
#include "ZuruvEri/IngestError.h"
#include "ZuruvEri/SourceFingerprinter.h"

#include <algorithm>
#include <optional>
#include <stop_token>
#include <variant>

namespace App {

using Persistence::Timestamp;
using SwingModel::SwingRecord;
using SwingModel::SwingToImport;

/// What one import knows: its inputs, read when it starts, and whether it stored a swing.
struct LibraryViewModel::ImportJob {
    std::filesystem::path source;
    std::vector<SwingToImport> swings;
    SwingModel::SessionRecord session;
    std::int64_t impactOffset = 0;
    // Written by the worker, read by the end steps after the worker is done.
    std::int64_t storedSwings = 0;
};

namespace {

/// The swing's impact from the first confirmed swing of the same range: the strike's frame in
/// the swing, and the frame of its "Impact" marker (moved by the offset, kept on the swing).
std::optional<std::int64_t>
markImpact(SwingRecord& record, const std::vector<SwingToImport>& confirmed, std::int64_t offset)
{
    auto match = std::find_if(confirmed.begin(), confirmed.end(), [&](const SwingToImport& s) {
        return s.range.lowerBound == record.sourceStartFrame &&
               s.range.upperBound == record.sourceEndFrame;
    });
    if (match == confirmed.end() || !match->impactFrame ||
        !match->range.contains(*match->impactFrame))
        return std::nullopt;
    const std::int64_t relative = *match->impactFrame - record.sourceStartFrame;
    record.impactDetectedFrame = relative;
    record.impactSoundsLikeContact = match->soundsLikeContact;
    return std::clamp(relative + offset, std::int64_t{0},
                      record.sourceEndFrame - record.sourceStartFrame);
}

/// `failure` as a sentence, followed by how many of the `count` swings were stored.
std::string importedSoFar(std::string failure, std::int64_t stored, std::int64_t count)
{
    if (!failure.ends_with('.'))
        failure += '.';
    const std::string total = std::to_string(count);
    if (stored == 0)
        return failure + " None of the " + total + " swings was imported.";
    return failure + " " + std::to_string(stored) + " of " + total + " swings " +
           (stored == 1 ? "was" : "were") + " imported.";
}

std::string swingStatus(std::int64_t index, std::int64_t count)
{
    if (count <= 1)
        return "Generating proxy…";
    return "Swing " + std::to_string(index + 1) + " of " + std::to_string(count);
}

} // namespace

void LibraryViewModel::importVideo(const std::filesystem::path& url,
                                   const std::vector<SwingToImport>& swings,
                                   const std::string& title)
{
    const std::string now = Timestamp::now();
    // The bookmark finds the recording again after a rename, and vouches for it while live.
    auto job = std::make_shared<ImportJob>(
        ImportJob{url, swings,
                  SwingModel::SessionRecord(SwingModel::Uuid::random(), title, "", now,
                                            url.string(), SourceBookmark::make(url), std::nullopt,
                                            settings_->impactOffsetFrames(), std::nullopt,
                                            std::nullopt, now, now, std::nullopt),
                  settings_->impactOffsetFrames()});

    // Starting cancels a running import, which still runs its own end steps and leaves this
    // one's state alone. The task is in place before the fields are set, so a screen never
    // sees a status without an import.
    startTask([environment = environment_, job,
               this](TaskContext& task) { runImport(environment, job, task, this); },
              [this, job](bool wasCurrent) {
                  if (wasCurrent) {
                      importingSessionID_.reset();
                      setImportProgress(std::nullopt);
                      setImportStatus(std::nullopt);
                  }
                  reload();
                  if (job->storedSwings > 0 && onSessionImported_)
                      onSessionImported_(job->session.id);
              });
    importingSessionID_ = job->session.id;
    setImportProgress(0.0);
    setImportStatus("Preparing…");
    setErrorMessage(std::nullopt);
}

void LibraryViewModel::cancelImport()
{
    cancelTask();
    importingSessionID_.reset();
    setImportProgress(std::nullopt);
    setImportStatus(std::nullopt);
}

// Runs on the import's worker. `model` is only reached through posted calls.
void LibraryViewModel::runImport(const std::shared_ptr<AppEnvironment>& environment,
                                 const std::shared_ptr<ImportJob>& job, TaskContext& task,
                                 LibraryViewModel* model)
{
    const std::string& sessionID = job->session.id;
    std::optional<std::string> failure;
    SkippedSaves unmarked;
    try {
        environment->sessions().save(job->session);
        std::vector<SwingModel::ClosedRange<std::int64_t>> ranges;
        for (const SwingToImport& swing : job->swings)
            ranges.push_back(swing.range);
        // The ingest reads with the task's stop, so a cancelled import, a closed window or the
        // program's end stops the recording's reading at its next packet; and a cancelled task
        // stops waiting for events at once.
        ZuruvEri::IngestStream stream =
            environment->ingest().ingest(job->source, ranges, sessionID, task.stopToken());
        std::stop_callback stopListening(task.stopToken(), [&stream] { stream.cancel(); });

        while (auto event = stream.next()) {
            if (auto* probed = std::get_if<ZuruvEri::IngestEvent::Probed>(&event->value)) {
                try {
                    // Changed as stored now: a session deleted meanwhile stays deleted.
                    if (auto fingerprint = ZuruvEri::SourceFingerprinter::fingerprint(
                            job->source, probed->properties))
                        environment->sessions().update(sessionID, [&](auto& session) {
                            session.sourceFingerprint = fingerprint;
                        });
                } catch (const std::exception&) {
                    // Without a fingerprint the source is found again less surely; no more.
                }
            } else if (auto* started =
                           std::get_if<ZuruvEri::IngestEvent::SwingStarted>(&event->value)) {
                task.postIfCurrent([model, text = swingStatus(started->index, started->of)] {
                    model->setImportStatus(text);
                    model->setImportProgress(0.0);
                });
            } else if (auto* progress =
                           std::get_if<ZuruvEri::IngestEvent::Progress>(&event->value)) {
                task.postIfCurrent(
                    [model, fraction = progress->fraction] { model->setImportProgress(fraction); });
            } else if (auto* finished =
                           std::get_if<ZuruvEri::IngestEvent::SwingFinished>(&event->value)) {
                const std::string now = Timestamp::now();
                SwingRecord record =
                    Persistence::ingestedSwingRecord(finished->swing, sessionID, now);
                const auto markerFrame = markImpact(record, job->swings, job->impactOffset);
                bool saved = false;
                try {
                    saved = environment->swings().saveInLivingSession(record);
                } catch (const std::exception&) {
                    // A swing the library refused leaves nothing behind: its media has no row
                    // to belong to.
                    discardMedia(*environment, record.id);
                    throw;
                }
                if (!saved) {
                    // The golfer deleted the session: its media goes, and the rest of the
                    // recording is not worth cutting.
                    discardMedia(*environment, record.id);
                    break;
                }
                ++job->storedSwings;
                if (markerFrame) {
                    try {
                        environment->markers().save(SwingModel::MarkerRecord(
                            SwingModel::Uuid::random(), record.id, *markerFrame, "Impact", now, now,
                            std::nullopt));
                    } catch (const std::exception& error) {
                        // The swing stays; its impact can be marked again by hand, once the
                        // golfer knows it is missing.
                        unmarked.add(error);
                    }
                }
                task.post([model] { model->reload(); });
            }
        }
    } catch (const SwingModel::CancellationError&) {
    } catch (const ZuruvEri::IngestError& error) {
        if (error.kind() != ZuruvEri::IngestError::Kind::cancelled)
            failure = error.userFacingDescription();
    } catch (const std::exception& error) {
        failure = std::string("Import failed: ") + failureText(error);
    }

    if (job->storedSwings == 0) {
        try {
            environment->sessions().softDelete(sessionID);
        } catch (const std::exception&) {
            // A session that was never saved cannot be deleted either.
        }
    }
    // What a failure cut short says how much of the recording made it into the library.
    if (failure && job->swings.size() > 1)
        failure = importedSoFar(*failure, job->storedSwings,
                                static_cast<std::int64_t>(job->swings.size()));
    if (!failure && unmarked.count > 0)
        failure = "Could not add the impact marker of " + unmarked.said("swing");
    if (failure)
        task.post([model, text = *failure] { model->setErrorMessage(text); });
}

} // namespace App
