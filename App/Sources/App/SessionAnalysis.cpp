/*
 * Takes sessions from a queue and runs each through body tracking, panel search and number reading
 * on a worker, storing results as they come. The worker side holds copies of the library's path,
 * database handle and options, and reaches the coordinator only through posted calls, so the queue
 * and the shown state change without locks. When a session's task ends, its finish callback starts
 * the next one. A task that was stopped does not touch that state, so whoever stops it must put
 * the queue and the current session right first. A disk refusal empties the queue until a later
 * library write starts a new scan.
 */
#include "App/SessionAnalysis.h"

#include "App/LibraryPaths.h"
#include "App/PendingEdits.h"
#include "App/ShotDataReader.h"
#include "App/SwingPositions.h"

#include "AnalysisCore/PanelFieldDetector.h"
#include "AnalysisCore/PanelNaming.h"
#include "AnalysisCore/ShotFieldKind.h"
#include "Persistence/DatabaseError.h"
#include "Persistence/PoseRepository.h"
#include "Persistence/SessionRepository.h"
#include "Persistence/SwingRepository.h"
#include "SwingModel/DiskRefusal.h"
#include "SwingModel/Uuid.h"
#include "ZuruvEri/PanelReader.h"

#include <sqlite3.h>

#include <algorithm>

namespace App {

using SwingModel::SessionRecord;
using SwingModel::SwingRecord;

namespace {

/// Failed reads count as no rows: the phases never report an error.
std::vector<SwingRecord> livingSwings(const Persistence::LibraryDatabase& database,
                                      const std::string& sessionID)
{
    try {
        return Persistence::SwingRepository(database).fetchAll(sessionID);
    } catch (const std::exception&) {
        return {};
    }
}

/// Whether the disk refused a write of the analysis for lack of room or for being read-only:
/// the next writes would be refused as well.
bool refusedByTheDisk(const Persistence::DatabaseError& error)
{
    using SwingModel::DiskRefusal::Kind;
    // A full disk can show as SQLite's own result code or only as the system error behind it, so
    // both are looked at. Any other database error gives false, and tracking goes on with the next
    // swing.
    const auto refused = SwingModel::DiskRefusal::kind(error.systemError());
    return error.primaryResultCode() == SQLITE_FULL || refused == Kind::full ||
           refused == Kind::readOnly;
}

// Used both to choose the swings to read and to decide whether a session still has work, so the
// two cannot disagree.
bool needsShotData(const SwingRecord& swing)
{
    return !swing.shotData || swing.shotData->isWorthReadingAgain();
}

// Both surveys of the panel search use these, so a whole frame and a grid of regions are judged by
// the same measure.
const AnalysisCore::PanelFieldDetector::Settings detectorSettings{
    .minimumFrameShare = 0.6, .minimumOverlap = 0.5, .padding = 0.35, .captionReach = 2.0};

} // namespace

// Built afresh for each session inside the task. The fields are filled by position in analyseNext,
// so their order here matters.
struct SessionAnalysis::Run {
    TaskContext& task;
    SessionAnalysis* owner; // touched only in posted calls
    std::filesystem::path libraryRoot;
    Persistence::LibraryDatabase database;
    Options options;
    OnProgress onProgress;
    /// The disk refused a write: nothing more is tried.
    mutable bool refused = false;

    void showActivity(const char* text) const
    {
        // Sent only while the task is current; otherwise a stopped run could bring back a line
        // that cancel has just cleared.
        task.postIfCurrent([o = owner, text] { o->setActivity(std::string(text)); });
    }
    void showProgress(std::optional<Progress> progress) const
    {
        task.postIfCurrent([o = owner, progress] { o->setProgress(progress); });
    }
    /// The library changed: told even when the task was stopped meanwhile, since what it stored
    /// stays stored.
    void stored() const
    {
        // The disk took a write: a refusal after this one is news.
        task.post([o = owner] { o->refusalTold_.reset(); });
        // The callback may be empty, and calling an empty std::function throws.
        if (onProgress)
            task.post(onProgress);
    }

    void phases(const std::string& sessionID) const
    {
        std::optional<SessionRecord> session;
        try {
            session = Persistence::SessionRepository(database).fetch(sessionID);
        } catch (const std::exception&) {
        }
        // A session deleted while it waited, or one that cannot be read, ends here without a
        // message.
        if (!session)
            return;
        detectPose(*session);
        if (task.isCancelled() || refused)
            return;
        // Gives back the session as stored with its profile, which the next phase needs: the copy
        // fetched above may have none. Nothing comes back when there is no panel to read through,
        // or when the search could not finish.
        const auto withProfile = findPanel(*session);
        if (task.isCancelled() || !withProfile)
            return;
        readShots(*withProfile);
    }

    void detectPose(const SessionRecord& session) const
    {
        // Chosen before any activity is shown, so a session with nothing to track does not flash
        // the tracking line.
        std::vector<SwingRecord> selected;
        for (auto& swing : livingSwings(database, session.id))
            if (SwingPositions::awaitsTracking(database, swing, options.trustedPoseModel))
                selected.push_back(std::move(swing));
        if (selected.empty())
            return;
        showActivity(trackingText);
        const auto total = static_cast<std::int64_t>(selected.size());
        for (std::int64_t i = 0; i < total; ++i) {
            if (task.isCancelled())
                return;
            // Counts the swings already passed, so three swings show 0, 1 and 2 of 3 before the
            // progress is cleared.
            showProgress(Progress{i, total});
            const auto& swing = selected[static_cast<std::size_t>(i)];
            const auto proxy = LibraryPaths::mediaFile(libraryRoot, swing.proxyPath);
            if (!proxy)
                continue;
            SwingModel::PoseTrack track;
            try {
                // Takes the stop token, so that a stop can take effect within a movie and not just
                // between two swings.
                track = ZuruvEri::PoseDetector::detect(*proxy, swing.id, swing.frameCount(), {},
                                                       task.stopToken(), options.pose);
            } catch (const std::exception&) {
                continue; // a failed or stopped detection stores nothing
            }
            bool changed = true;
            try {
                changed = Persistence::PoseRepository(database).saveIfSwingLiving(track);
            } catch (const Persistence::DatabaseError& error) {
                if (refusedByTheDisk(error)) {
                    // Set here on the worker, because the posted refusal runs later on the GUI
                    // thread and phases must see at once that it has to end.
                    refused = true;
                    // The message is copied into a string, since the error object is gone by the
                    // time the posted call runs.
                    task.postIfCurrent(
                        [o = owner, why = std::string(error.what())] { o->refuse(why); });
                    return;
                }
            } catch (const std::exception&) {
            }
            if (changed) {
                stored();
                // Posted even after a stop, because the track is in the library either way and a
                // screen showing the swing should read it.
                task.post([o = owner, id = QString::fromStdString(swing.id)] {
                    emit o->trackStored(id);
                });
            }
        }
        showProgress(std::nullopt);
    }

    /// The fields found in the regions of `frames`. A survey that fails reads as no text, so a
    /// proxy that stays unreadable ends with the panel marked absent rather than searched again
    /// at every start; nothing when the survey was stopped, which must not be taken for a screen
    /// without numbers.
    std::optional<std::vector<AnalysisCore::DetectedField>>
    look(const std::filesystem::path& proxy, const std::vector<std::int64_t>& frames,
         const SwingModel::FrameDuration& frameDuration,
         const std::vector<SwingModel::NormalizedRect>& regions) const
    {
        try {
            const auto text = ZuruvEri::PanelReader::survey(proxy, frames, frameDuration, regions,
                                                            task.stopToken());
            return AnalysisCore::PanelFieldDetector::fields(text, detectorSettings);
        } catch (const std::exception&) {
            // A stop can also surface as a failed read of the movie.
            if (task.isCancelled())
                return std::nullopt;
            return std::vector<AnalysisCore::DetectedField>{};
        }
    }

    std::optional<SessionRecord> findPanel(const SessionRecord& session) const
    {
        // Any stored profile ends the search, an empty one too: that one records that an earlier
        // search found no panel.
        if (session.simProfile)
            return session;
        const auto swings = livingSwings(database, session.id);
        if (swings.empty())
            return std::nullopt;
        // The first swing with a detected impact is preferred, since the frames are picked
        // relative to it; without one, the first swing serves.
        const auto withImpact = std::find_if(swings.begin(), swings.end(), [](const auto& s) {
            return s.impactDetectedFrame.has_value();
        });
        const auto& chosen = withImpact != swings.end() ? *withImpact : swings.front();
        showActivity(panelText);
        showProgress(std::nullopt);

        const auto frameCount = chosen.frameCount();
        // The middle frame lies 120 before the impact, but not before the start. An impact at 300
        // gives 180; one at 50, or none at all, gives 0.
        const auto centre = std::max<std::int64_t>(chosen.impactDetectedFrame.value_or(0) - 120, 0);
        // A sixtieth of the movie, and at least 1: below 60 frames the division would give 0 and
        // all five picks would be the same frame.
        const std::int64_t step = frameCount > 59 ? frameCount / 60 : 1;
        std::vector<std::int64_t> frames;
        for (std::int64_t k = -2; k <= 2; ++k) {
            const auto frame = centre + k * step;
            // With 600 frames and the impact at 300 the picks are 160, 170, 180, 190 and 200. With
            // the middle at 0, the two before it fall away and 0, 10 and 20 remain.
            if (frame >= 0 && frame < frameCount)
                frames.push_back(frame);
        }
        const auto proxy = LibraryPaths::mediaFile(libraryRoot, chosen.proxyPath);
        // Nothing is stored here, so the session still counts as having work and is tried again at
        // a later start.
        if (frames.empty() || !proxy)
            return std::nullopt;

        // The first look takes the whole frame as one region. If it finds two fields or fewer, the
        // same frames are surveyed again in a grid of regions, and that result replaces the first.
        auto fields = look(*proxy, frames, chosen.frameDuration, {{0, 0, 1, 1}});
        if (fields && fields->size() <= 2)
            fields = look(*proxy, frames, chosen.frameDuration,
                          AnalysisCore::PanelFieldDetector::searchGrid(3, 0.25));
        if (!fields)
            return std::nullopt; // stopped: searched again at the next start

        std::vector<SwingModel::SimField> simFields;
        for (std::size_t i = 0; i < fields->size(); ++i) {
            const auto& found = (*fields)[i];
            // A field without a label gets a placeholder name made from its position in the list,
            // counted from 0.
            simFields.push_back({SwingModel::Uuid::random(),
                                 found.label.value_or(SwingModel::SimField::placeholderName(
                                     static_cast<std::int64_t>(i))),
                                 found.unit, AnalysisCore::simFieldKind(found.kind), found.rect});
        }
        // Names can be taken over from the profiles of other sessions. If those cannot be fetched
        // the list stays empty, and if no names come back the fields keep the ones they were given
        // above.
        if (!simFields.empty()) {
            std::vector<SessionRecord> others;
            try {
                others = Persistence::SessionRepository(database).fetchAll();
            } catch (const std::exception&) {
            }
            if (auto named = AnalysisCore::PanelNaming::inherited(simFields, chosen.displaySize,
                                                                  session.id, others))
                simFields = std::move(*named);
        }
        // Built and stored even when no field was found. The empty profile is what keeps later
        // starts from searching this session again.
        const SwingModel::SimProfile profile(session.title, chosen.displaySize,
                                             std::move(simFields));

        std::optional<SessionRecord> saved;
        try {
            // A layout drawn by hand meanwhile is the user's and stays.
            saved = Persistence::SessionRepository(database).update(
                session.id, [&](SessionRecord& current) {
                    if (!current.simProfile)
                        current.simProfile = profile;
                });
        } catch (const std::exception&) {
        }
        // Without a stored row there is nothing to read through, and the library has not changed,
        // so no one is told.
        if (!saved)
            return std::nullopt;
        stored();
        // The stored profile is the one to read through, whoever made it.
        if (!saved->simProfile || saved->simProfile->isEmpty())
            return std::nullopt;
        return saved;
    }

    void readShots(const SessionRecord& session) const
    {
        if (!session.simProfile || session.simProfile->isEmpty())
            return;
        // The reader gets all the living swings as well as the chosen ones, so the whole list is
        // kept and the choice is copied out of it.
        const auto swings = livingSwings(database, session.id);
        std::vector<SwingRecord> chosen;
        std::copy_if(swings.begin(), swings.end(), std::back_inserter(chosen), needsShotData);
        if (chosen.empty())
            return;
        showActivity(shotsText);
        const auto total = static_cast<std::int64_t>(chosen.size());
        const auto pairs = ShotDataReader::read(
            chosen, swings, *session.simProfile, session, libraryRoot,
            [&](std::int64_t done) {
                showProgress(Progress{done, total});
            },
            task.stopToken());
        const Persistence::SwingRepository repository(database);
        for (const auto& [swing, shotData] : pairs) {
            // Each row is updated on its own, so one that fails does not keep the others from
            // being stored.
            try {
                // Into the row as stored now: what the user typed or cleared while the reader
                // ran stays as the user left it.
                repository.update(swing.id, [&](SwingRecord& current) {
                    // Three versions go in: what the swing carried into the reading, what the row
                    // holds now, and what was read. The first two differ only where the row
                    // changed while the reader ran, which is how an edit by the user can be told
                    // from an old value.
                    current.shotData =
                        ShotDataReader::merged(swing.shotData, current.shotData, shotData);
                });
            } catch (const std::exception&) {
            }
        }
        showProgress(std::nullopt);
        stored();
    }
};

// The environment is dereferenced at once, so a library must be open when the default argument is
// used.
SessionAnalysis::SessionAnalysis(const std::shared_ptr<AppEnvironment>& environment,
                                 Options options, QObject* parent)
    : SessionAnalysis(environment->libraryRoot(), environment->database(), std::move(options),
                      parent)
{
}

SessionAnalysis::SessionAnalysis(std::filesystem::path libraryRoot,
                                 Persistence::LibraryDatabase database, Options options,
                                 QObject* parent)
    : Coordinator(parent), libraryRoot_(std::move(libraryRoot)), database_(std::move(database)),
      options_(std::move(options))
{
}

void SessionAnalysis::analyse(const std::string& sessionID, OnProgress onProgress)
{
    // Only the waiting sessions are compared. The one being analysed has left the queue, so asking
    // for it again gives it a second round, which picks up swings added since the first.
    if (std::find(queue_.begin(), queue_.end(), sessionID) != queue_.end())
        return;
    queue_.push_back(sessionID);
    emit queueChanged();
    startIfIdle(onProgress);
}

void SessionAnalysis::resumeUnfinished(OnProgress onProgress)
{
    std::vector<SessionRecord> sessions;
    try {
        sessions = Persistence::SessionRepository(database_).fetchAll();
    } catch (const std::exception&) {
    }
    bool added = false;
    for (const auto& session : sessions) {
        if (std::find(queue_.begin(), queue_.end(), session.id) != queue_.end())
            continue;
        // Reads the session's swings on the calling thread, before any task starts.
        if (hasWorkOutstanding(session, database_, options_.trustedPoseModel)) {
            queue_.push_back(session.id);
            added = true;
        }
    }
    if (added)
        emit queueChanged();
    // Called even when nothing was added, since sessions may already be waiting from before.
    startIfIdle(onProgress);
}

bool SessionAnalysis::isPending(const std::string& sessionID) const
{
    return current_ == sessionID ||
           std::find(queue_.begin(), queue_.end(), sessionID) != queue_.end();
}

void SessionAnalysis::cancel()
{
    cancelTask();
    if (!queue_.empty() || current_) {
        queue_.clear();
        // Has to be cleared here, because the finish callback of a stopped task returns before it
        // gets to this.
        current_.reset();
        emit queueChanged();
    }
    setActivity(std::nullopt);
    setProgress(std::nullopt);
}

void SessionAnalysis::leave(const std::set<std::string>& sessionIDs)
{
    // Sessions that only wait keep their place: no worker has their movies open. With B being
    // analysed and C and D waiting, leaving B makes the queue B, C, D.
    const bool reading = current_ && sessionIDs.contains(*current_);
    if (reading) {
        // The stopped task leaves the state alone; what it did not finish is done again.
        queue_.push_front(*current_);
        current_.reset();
        // The stopped task's finish callback does not start the next session, so the queue rests
        // until something calls startIfIdle again.
        cancelTask();
        emit queueChanged();
    }
}

// Asks the same questions in the same order as the phases, without doing the work. A condition
// changed in one place must be changed in the other, or sessions are queued for nothing or
// forgotten.
bool SessionAnalysis::hasWorkOutstanding(const SessionRecord& session,
                                         const Persistence::LibraryDatabase& database,
                                         const std::string& trustedPoseModel)
{
    const auto swings = livingSwings(database, session.id);
    // The panel search gives up on a session without swings, so calling this work would queue the
    // session at every start.
    if (swings.empty())
        return false;
    for (const auto& swing : swings)
        if (SwingPositions::awaitsTracking(database, swing, trustedPoseModel))
            return true;
    if (!session.simProfile)
        return true;
    // The search was done and found no panel, so there are no numbers to read, whatever the swings
    // lack.
    if (session.simProfile->isEmpty())
        return false;
    return std::any_of(swings.begin(), swings.end(), needsShotData);
}

void SessionAnalysis::startIfIdle(const OnProgress& onProgress)
{
    // While a task runs, the new callback is dropped as well: the running chain keeps the one it
    // started with.
    if (isTaskRunning() || queue_.empty())
        return;
    // Kept before the disk is asked, so that after a refusal libraryWritten can start again with
    // this callback.
    onProgress_ = onProgress;
    // What the analysis finds is stored in the library: on a disk that takes no write at all
    // it would work for nothing, and again at every start.
    if (const int refusal = SwingModel::DiskRefusal::refusalNow(libraryRoot_))
        return refuse(*SwingModel::DiskRefusal::sentence(refusal));
    waitsForTheDisk_ = false;
    analyseNext();
}

// The queue must not be empty, which both callers check first. The disk is not asked again between
// the sessions of a chain; a refusal there shows when a write fails.
void SessionAnalysis::analyseNext()
{
    const auto sessionID = queue_.front();
    queue_.pop_front();
    current_ = sessionID;
    emit queueChanged();
    // The worker gets its own copies of everything it needs, because the members belong to the GUI
    // thread and may change while it runs.
    startTask(
        [this, sessionID, root = libraryRoot_, database = database_, options = options_,
         onProgress = onProgress_](TaskContext& task) {
            Run{task, this, root, database, options, onProgress}.phases(sessionID);
        },
        [this](bool wasCurrent) {
            // A stopped task leaves the state to whatever runs now.
            if (!wasCurrent)
                return;
            // The current session is replaced directly by the next one, so the activity line is
            // not cleared in between. After a refusal the queue is empty and the chain ends below.
            if (!queue_.empty()) {
                analyseNext();
                return;
            }
            current_.reset();
            emit queueChanged();
            setActivity(std::nullopt);
            setProgress(std::nullopt);
        });
}

void SessionAnalysis::refuse(const std::string& reason)
{
    waitsForTheDisk_ = true;
    // The session being analysed is left alone here; its own finish callback clears it.
    if (!queue_.empty()) {
        queue_.clear();
        emit queueChanged();
    }
    if (refusalTold_ == reason)
        return;
    // Remembered before the window's alerts are asked, so a reason the window has already told
    // counts as told here too.
    refusalTold_ = reason;
    // The window said this disk's refusal already, of an edit that still waits for it.
    if (alerts_ && !alerts_->alerts(reason))
        return;
    errorMessage_ = refusedText + reason;
    emit errorMessageChanged();
}

void SessionAnalysis::libraryWritten()
{
    // A running chain takes the next session from the queue by itself.
    if (isTaskRunning())
        return;
    // A refusal dropped the queue, so the library has to be searched for unfinished sessions
    // again. After a leave the queue is still there and only needs a start.
    if (waitsForTheDisk_)
        resumeUnfinished(onProgress_);
    else
        startIfIdle(onProgress_);
}

void SessionAnalysis::setActivity(std::optional<std::string> activity)
{
    assign(activity_, std::move(activity), &SessionAnalysis::activityChanged);
}

void SessionAnalysis::setProgress(std::optional<Progress> progress)
{
    // The signal goes out even when the value is the same as before, as when the progress is
    // cleared twice in a row.
    progress_ = progress;
    emit progressChanged();
}

} // namespace App
