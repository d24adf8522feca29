/*
 * Runs pose detection for one swing or a batch as a task, stores each detected track, and derives
 * positions and handedness from the track of the loaded swing. `load` picks that swing; the
 * callbacks posted by `detect` and `detectAll` compare their swing with `loadedSwingID_`, so a
 * result for another swing is stored but not shown. Starting either detection cancels the one
 * before it. The tasks work on copies and change the coordinator's state only through posted
 * callbacks, while `reading_` remembers the swings handed to tasks that may not have ended yet.
 */
#include "App/PoseCoordinator.h"

#include "App/AppEnvironment.h"
#include "App/FailureText.h"
#include "App/LibraryPaths.h"

#include "AnalysisCore/PoseSmoothing.h"
#include "Persistence/PoseRepository.h"
#include "SwingModel/Cancellation.h"
#include "ZuruvEri/PoseDetector.h"

#include <algorithm>

namespace App {

namespace {

using SwingModel::PoseTrack;

/// Detects the swing's pose from its proxy; the proxy must lie inside the library.
PoseTrack detectPose(const std::optional<std::filesystem::path>& proxy,
                     const SwingModel::SwingRecord& swing,
                     const ZuruvEri::PoseDetector::Progress& progress, std::stop_token stop)
{
    // Thrown inside the task, so it is caught and told like a failed detection.
    if (!proxy)
        throw ZuruvEri::PoseDetector::PoseError::readFailed(
            "the swing's movie is not inside the library");
    return ZuruvEri::PoseDetector::detect(*proxy, swing.id, swing.frameCount(), progress,
                                          std::move(stop));
}

/// Stores a detected track and tells the coordinator, also when the task was stopped
/// meanwhile: what was stored stays stored. Answers why the track could not be stored, or
/// nothing when it was.
std::optional<std::string> store(const Persistence::LibraryDatabase& database,
                                 const PoseTrack& track, const TaskContext& task,
                                 PoseCoordinator* coordinator)
{
    try {
        Persistence::PoseRepository(database).save(track);
    } catch (const std::exception& error) {
        // Answered rather than thrown, so that callers word it as a failed save and not as a
        // failed detection.
        return failureText(error);
    }
    task.post([coordinator] { emit coordinator->trackStored(); });
    return std::nullopt;
}

} // namespace

PoseCoordinator::PoseCoordinator(const AppEnvironment& environment, QObject* parent)
    : Coordinator(parent), database_(environment.database()),
      libraryRoot_(environment.libraryRoot())
{
}

std::optional<std::filesystem::path>
PoseCoordinator::proxyOf(const SwingModel::SwingRecord& swing) const
{
    return LibraryPaths::mediaFile(libraryRoot_, swing.proxyPath);
}

void PoseCoordinator::setTrack(std::optional<PoseTrack> track)
{
    assign(track_, std::move(track), &PoseCoordinator::trackChanged);
}

void PoseCoordinator::setBatch(std::optional<BatchProgress> batch)
{
    // Emits without comparing, unlike `assign`: `cancel` signals `batchChanged` even when no batch
    // was running.
    batch_ = batch;
    emit batchChanged();
}

void PoseCoordinator::fail(const std::string& text)
{
    // Every failure is told, also one with the text of the last.
    errorMessage_ = text;
    emit errorMessageChanged();
}

void PoseCoordinator::cancel()
{
    // The finish callbacks reset progress and batch only for a task that is still current, so
    // those of a cancelled one are reset here, after it was cancelled.
    cancelTask();
    assign(progress_, std::optional<double>(), &PoseCoordinator::progressChanged);
    setBatch(std::nullopt);
}

void PoseCoordinator::leave(const std::set<std::string>& swingIDs)
{
    // `reading_` may also name swings of tasks already cancelled but not ended, so unfinished
    // tasks are asked for here, not just a running one.
    if (!hasUnfinishedTasks() ||
        std::none_of(swingIDs.begin(), swingIDs.end(),
                     [this](const std::string& id) { return reading_.contains(id); }))
        return;
    // Read before `cancel`, which empties `batch_`. A single detection is stopped and not started
    // again.
    const bool batchRunning = isTaskRunning() && batch_.has_value();
    cancel();
    if (!batchRunning)
        return;
    // A copy, because `detectAll` takes its arguments by reference and overwrites `lastBatch_`. It
    // holds every swing the batch was given; `detectAll` asks `awaitsTracking` again and skips
    // those that no longer wait.
    Batch rest = lastBatch_;
    std::erase_if(rest.swings, [&](const SwingModel::SwingRecord& swing) {
        return swingIDs.contains(swing.id);
    });
    // Queued, so the caller goes on before the rest starts. A detection begun in the meantime
    // wins: `detectAll` would cancel it, so the batch is then not resumed.
    QMetaObject::invokeMethod(
        this,
        [this, rest = std::move(rest)] {
            if (!isTaskRunning())
                detectAll(rest.swings, rest.impactFrames, rest.currentSwingID);
        },
        Qt::QueuedConnection);
}

void PoseCoordinator::load(const SwingModel::SwingRecord& swing,
                           std::optional<std::int64_t> impactFrame)
{
    // Judged on the row as given each time: a swing loaded again may hold other frames now.
    const auto refused = ZuruvEri::PoseDetector::refusal(swing.frameCount());
    assign(whyNotTrackable_, refused ? std::optional<std::string>(refused->what()) : std::nullopt,
           &PoseCoordinator::whyNotTrackableChanged);
    // The same swing loaded again keeps its running detection, its track and the chosen hand.
    if (loadedSwingID_ == swing.id)
        return;
    cancel();
    loadedSwingID_ = swing.id;
    // A chosen hand holds for one swing only, so it must go before the positions are derived.
    override_.reset();
    auto stored = SwingPositions::trustedTrack(database_, swing.id);
    setTrack(stored ? std::optional(AnalysisCore::PoseSmoothing::medianOfThree(std::move(*stored)))
                    : std::nullopt);
    recomputePositions(impactFrame);
}

void PoseCoordinator::trackStoredElsewhere(const std::string& swingID,
                                           std::optional<std::int64_t> impactFrame)
{
    // `progress_` is set by `detect` and not by a batch: a track from elsewhere is passed over
    // during a single detection but taken up during a batch. The chosen hand is kept, unlike in
    // `load`.
    if (loadedSwingID_ != swingID || progress_)
        return;
    auto stored = SwingPositions::trustedTrack(database_, swingID);
    setTrack(stored ? std::optional(AnalysisCore::PoseSmoothing::medianOfThree(std::move(*stored)))
                    : std::nullopt);
    recomputePositions(impactFrame);
}

void PoseCoordinator::recomputePositions(std::optional<std::int64_t> impactFrame)
{
    // Reads `track_` and `override_`, so both must be set before the call. The uncertainty is
    // assigned first and is already the new one when `positionsChanged` is emitted.
    auto derived = SwingPositions::derive(track_, impactFrame, override_);
    assign(topUncertainty_, derived.topUncertainty, &PoseCoordinator::topUncertaintyChanged);
    assign(positions_, std::move(derived.positions), &PoseCoordinator::positionsChanged);
    assign(handedness_, derived.handedness, &PoseCoordinator::handednessChanged);
}

void PoseCoordinator::overrideHandedness(AnalysisCore::Handedness hand,
                                         std::optional<std::int64_t> impactFrame)
{
    override_ = hand;
    recomputePositions(impactFrame);
}

void PoseCoordinator::detect(const SwingModel::SwingRecord& swing,
                             std::optional<std::int64_t> impactFrame)
{
    // A limit the golfer is told of on the panel, not a failure.
    if (ZuruvEri::PoseDetector::refusal(swing.frameCount()))
        return;
    cancel();
    // A cancelled task may still be reading its movie while it winds down. Its swings therefore
    // stay in `reading_` until no task is unfinished; clearing earlier would let `leave` overlook
    // them.
    if (!hasUnfinishedTasks())
        reading_.clear();
    reading_.insert(swing.id);
    assign(progress_, std::optional<double>(0.0), &PoseCoordinator::progressChanged);
    auto proxy = proxyOf(swing);
    auto database = database_;
    startTask(
        [this, swing, proxy, database, impactFrame](TaskContext& task) {
            try {
                auto detected = detectPose(
                    proxy, swing,
                    [&task, this](double fraction) {
                        // Posted only while the task is current, so a late fraction cannot bring
                        // back the progress `cancel` cleared.
                        task.postIfCurrent([this, fraction] {
                            assign(progress_, std::optional<double>(fraction),
                                   &PoseCoordinator::progressChanged);
                        });
                    },
                    task.stopToken());
                // A track that was not stored is not shown: it would be gone at the next look.
                if (auto why = store(database, detected, task, this)) {
                    task.postIfCurrent(
                        [this, text = "Could not save the pose: " + *why] { fail(text); });
                    return;
                }
                // Smoothed after storing: the library keeps the track as detected, and `load`
                // smooths what it reads in the same way.
                auto smoothed = AnalysisCore::PoseSmoothing::medianOfThree(std::move(detected));
                task.postIfCurrent([this, swing, impactFrame, smoothed = std::move(smoothed)] {
                    // Only the swing still under review is shown.
                    if (loadedSwingID_ != swing.id)
                        return;
                    setTrack(smoothed);
                    recomputePositions(impactFrame);
                });
            } catch (const SwingModel::CancellationError&) {
            } catch (const std::exception& error) {
                task.postIfCurrent([this, text = std::string("Could not detect pose: ") +
                                                 failureText(error)] { fail(text); });
            }
        },
        [this](bool wasCurrent) {
            // When another task has taken over, `progress_` may already be that one's and is left
            // alone.
            if (wasCurrent)
                assign(progress_, std::optional<double>(), &PoseCoordinator::progressChanged);
        });
}

void PoseCoordinator::detectAll(const std::vector<SwingModel::SwingRecord>& swings,
                                const std::map<std::string, std::int64_t>& impactFrames,
                                const std::optional<std::string>& currentSwingID)
{
    // Comes before the look for pending swings, so a call that finds nothing to do still stops the
    // running detection.
    cancel();
    std::vector<std::pair<SwingModel::SwingRecord, std::optional<std::filesystem::path>>> pending;
    for (const auto& swing : swings)
        if (SwingPositions::awaitsTracking(database_, swing))
            pending.emplace_back(swing, proxyOf(swing));
    if (pending.empty())
        return;
    if (!hasUnfinishedTasks())
        reading_.clear();
    for (const auto& [swing, proxy] : pending)
        reading_.insert(swing.id);
    // The swings as given, not only the pending ones, for `leave` to start again from.
    lastBatch_ = {swings, impactFrames, currentSwingID};
    const auto total = static_cast<std::int64_t>(pending.size());
    setBatch(BatchProgress{0, total});
    auto database = database_;
    startTask(
        [this, pending = std::move(pending), total, database, impactFrames,
         currentSwingID](TaskContext& task) {
            for (std::int64_t i = 0; i < total; ++i) {
                if (task.isCancelled())
                    return;
                // Counts swings finished before this one: three pending swings show 0, 1 and 2 of
                // 3, and the batch is cleared at the end without showing 3 of 3.
                task.postIfCurrent([this, i, total] { setBatch(BatchProgress{i, total}); });
                const auto& [swing, proxy] = pending[static_cast<std::size_t>(i)];
                try {
                    auto detected = detectPose(proxy, swing, {}, task.stopToken());
                    if (auto why = store(database, detected, task, this)) {
                        task.postIfCurrent(
                            [this, text = "Could not save the pose of one of the swings: " + *why] {
                                fail(text);
                            });
                        // A track that cannot be saved costs only its own swing; the batch goes on
                        // with the next.
                        continue;
                    }
                    // Only the current swing's track is sent to be shown; with no `currentSwingID`
                    // none is. `loadedSwingID_` is compared again in the callback, as another
                    // swing may have been loaded since.
                    if (swing.id != currentSwingID)
                        continue;
                    // A swing missing from the map has its positions derived without an impact
                    // frame.
                    auto found = impactFrames.find(swing.id);
                    std::optional<std::int64_t> impact;
                    if (found != impactFrames.end())
                        impact = found->second;
                    auto smoothed = AnalysisCore::PoseSmoothing::medianOfThree(std::move(detected));
                    task.postIfCurrent(
                        [this, id = swing.id, impact, smoothed = std::move(smoothed)] {
                            if (loadedSwingID_ != id)
                                return;
                            setTrack(smoothed);
                            recomputePositions(impact);
                        });
                } catch (const SwingModel::CancellationError&) {
                    // Cancellation ends the whole batch, while any other failure below is told and
                    // the loop continues.
                    return;
                } catch (const std::exception& error) {
                    task.postIfCurrent(
                        [this, text = std::string("Could not detect pose for one of the swings: ") +
                                      failureText(error)] { fail(text); });
                }
            }
        },
        [this](bool wasCurrent) {
            if (wasCurrent)
                setBatch(std::nullopt);
        });
}

std::int64_t
PoseCoordinator::undetectedCount(const std::vector<SwingModel::SwingRecord>& swings) const
{
    // A default `stop_token` never requests a stop, so the counter always answers a number and may
    // be dereferenced.
    return *undetectedCounter(swings)({});
}

std::function<std::optional<std::int64_t>(std::stop_token)>
PoseCoordinator::undetectedCounter(std::vector<SwingModel::SwingRecord> swings) const
{
    // Captures copies and not `this`, so counting does not touch the coordinator.
    return [database = database_,
            swings = std::move(swings)](std::stop_token stop) -> std::optional<std::int64_t> {
        std::int64_t count = 0;
        for (const auto& swing : swings) {
            // Stopped midway it answers nothing, so a partial count is not taken for the full one.
            if (stop.stop_requested())
                return std::nullopt;
            if (SwingPositions::awaitsTracking(database, swing))
                ++count;
        }
        return count;
    };
}

} // namespace App
