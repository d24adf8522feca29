#pragma once

#include "App/AppEnvironment.h"
#include "App/Coordinator.h"
#include "App/DoneOfTotal.h"

#include "Persistence/LibraryDatabase.h"
#include "SwingModel/Records.h"
#include "ZuruvEri/PoseDetector.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace App {

class RefusalAlerts;

/// How `SessionAnalysis` tracks bodies, and the model of the tracks it trusts.
struct SessionAnalysisOptions {
    ZuruvEri::PoseDetectorOptions pose;
    std::string trustedPoseModel = ZuruvEri::PoseDetector::modelIdentifier;
};

/// Analyses imported sessions in the background, one at a time, so that the user never starts
/// pose tracking or shot reading by hand. Each session goes through three phases in order:
/// body tracking of every swing without a current pose track, the search for a launch
/// monitor's screen (stored as the session's simulator profile), and the reading of each
/// swing's numbers through that profile. Work that cannot be done is skipped without a word,
/// and the session is queued again at the next start while `hasWorkOutstanding` still finds
/// work in it; a swing the detector refuses (too long to track) is no work, since it never gets
/// a track, and its pose panel says why. The one failure said is the disk's: on a disk that takes
/// no write (read-only, or full), nothing is started, since nothing found could be stored, and
/// `errorMessage` says why once, until the disk has taken the analysis's writes again. The sessions
/// it dropped then are queued again once the library has taken another write (`libraryWritten`).
///
/// The phases run on the task's worker; they write only their own field of the row as it is
/// stored at that moment and skip rows deleted meanwhile.
class SessionAnalysis : public Coordinator {
    Q_OBJECT
public:
    using Progress = DoneOfTotal;

    using Options = SessionAnalysisOptions;

    /// Called on the GUI thread each time a phase stored something the library shows.
    using OnProgress = std::function<void()>;

    static constexpr const char* trackingText = "Tracking the body";
    static constexpr const char* panelText = "Looking for the simulator's numbers";
    static constexpr const char* shotsText = "Reading the shot data";
    /// Begins what `errorMessage` says when the disk refuses the analysis.
    static constexpr const char* refusedText = "Could not analyse the swings: ";

    /// Works on the open library.
    explicit SessionAnalysis(
        const std::shared_ptr<AppEnvironment>& environment = AppEnvironment::current(),
        Options options = {}, QObject* parent = nullptr);
    SessionAnalysis(std::filesystem::path libraryRoot, Persistence::LibraryDatabase database,
                    Options options = {}, QObject* parent = nullptr);

    /// The line of the phase at work; nothing while idle.
    const std::optional<std::string>& activity() const { return activity_; }
    /// Swings done of the working phase; nothing when it has no count and while idle.
    const std::optional<Progress>& progress() const { return progress_; }
    /// Sessions waiting, first in first out; the one being analysed is no longer among them.
    const std::deque<std::string>& queue() const { return queue_; }
    /// Whether the session waits in the queue or is being analysed now (`queueChanged()` tells
    /// when this changes).
    bool isPending(const std::string& sessionID) const;
    /// Why the analysis stores nothing: the disk refuses its writes.
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    void clearErrorMessage()
    {
        assign(errorMessage_, std::optional<std::string>(), &SessionAnalysis::errorMessageChanged);
    }

    /// Queues the session unless it is already waiting, and starts when idle. `onProgress` is
    /// used by the task this call starts, for every session it analyses.
    void analyse(const std::string& sessionID, OnProgress onProgress);
    /// Queues every living session that still has work, newest first, and starts when idle.
    void resumeUnfinished(OnProgress onProgress);
    /// Stops the running analysis and empties the queue at once; the stopped task ends on its
    /// own and leaves the state alone.
    void cancel();
    /// What the window has alerted of the disk's refusals: the analysis's refusal for a reason
    /// already said (a deletion waiting for room) joins it without an alert.
    void setRefusalAlerts(std::shared_ptr<RefusalAlerts> alerts) { alerts_ = std::move(alerts); }
    /// The library took a write (a deletion's media went, an edit was stored): the queue a
    /// `leave` stopped goes on, and after the disk refused the analysis every living session
    /// with work is queued again, with the callback of the chain the refusal ended.
    void libraryWritten();
    /// The disk refused what the analysis would store, and it waits for a write to succeed.
    bool waitsForTheDisk() const { return waitsForTheDisk_; }

    /// Stops reading the sessions' movies, without waiting: a session being analysed goes back
    /// to the front of the queue, and the queue goes on once the caller has removed what it had
    /// to and says so (`libraryWritten`). The stopped worker lets go of the movies when its task
    /// ends (`afterStoppedTasks`).
    void leave(const std::set<std::string>& sessionIDs);

    /// Whether some phase still has work in the session.
    static bool hasWorkOutstanding(const SwingModel::SessionRecord& session,
                                   const Persistence::LibraryDatabase& database,
                                   const std::string& trustedPoseModel);

signals:
    void activityChanged();
    void progressChanged();
    void queueChanged();
    void errorMessageChanged();
    /// The body tracking stored a track of the swing (its identifier): a screen showing the
    /// swing reads it, whether a body was found or not.
    void trackStored(const QString& swingID);

private:
    /// One session's phases, on the task's worker.
    struct Run;
    friend struct Run;

    void startIfIdle(const OnProgress& onProgress);
    void analyseNext();
    void setActivity(std::optional<std::string> activity);
    void setProgress(std::optional<Progress> progress);
    /// The disk refuses what the analysis would store (`reason`, its sentence): the waiting
    /// sessions are dropped, for the next start to queue again, and the golfer is told once.
    void refuse(const std::string& reason);

    std::filesystem::path libraryRoot_;
    Persistence::LibraryDatabase database_;
    Options options_;
    std::optional<std::string> activity_;
    std::optional<Progress> progress_;
    std::deque<std::string> queue_;
    /// The session being analysed.
    std::optional<std::string> current_;
    /// The callback of the running chain of sessions.
    OnProgress onProgress_;
    std::optional<std::string> errorMessage_;
    /// The disk's refusal told last; forgotten once the analysis has stored something.
    std::optional<std::string> refusalTold_;
    /// The disk refused the analysis, which dropped its queue: it waits for a write to succeed.
    bool waitsForTheDisk_ = false;
    std::shared_ptr<RefusalAlerts> alerts_;
};

} // namespace App
