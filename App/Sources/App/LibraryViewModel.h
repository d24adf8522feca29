#pragma once

#include "AnalysisCore/CaptureQuality.h"
#include "App/AppEnvironment.h"
#include "App/Coordinator.h"
#include "App/PendingEdits.h"
#include "SwingModel/Club.h"
#include "SwingModel/LibrarySelection.h"
#include "SwingModel/Records.h"
#include "SwingModel/SwingToImport.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace App {

class AppSettings;

/// The main window's model of the library: the living sessions with their living swings, the
/// sidebar selection, the running import and the last error text. Importing a video, deleting
/// swings and sessions with their media, reclaiming orphaned media, sizes, capture advice and
/// sharing simulator field names between sessions. GUI thread only; the import runs as this
/// coordinator's task.
class LibraryViewModel : public Coordinator {
    Q_OBJECT
public:
    using SwingsBySession = std::map<std::string, std::vector<SwingModel::SwingRecord>>;
    using SessionCallback = std::function<void(const std::string& sessionID)>;

    /// Borrows the open library (by default `AppEnvironment::current()`, which must be set) and
    /// reads the impact offset of new imports from `settings` (by default the shared settings).
    explicit LibraryViewModel(
        std::shared_ptr<AppEnvironment> environment = AppEnvironment::current(),
        AppSettings* settings = nullptr, QObject* parent = nullptr);

    // Observable state.
    /// Living sessions that have at least one living swing, newest capture first.
    const std::vector<SwingModel::SessionRecord>& sessions() const { return sessions_; }
    /// Every living session's living swings by ordinal (an empty list for a session without).
    const SwingsBySession& swingsBySession() const { return swingsBySession_; }
    const SessionCallback& onSessionImported() const { return onSessionImported_; }
    /// Called once after an import that stored at least one swing; notifies on every set.
    void setOnSessionImported(SessionCallback callback);
    const std::optional<double>& importProgress() const { return importProgress_; }
    const std::optional<std::string>& importStatus() const { return importStatus_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    /// Forgets the failure once the golfer has been told of it.
    void clearErrorMessage()
    {
        assign(errorMessage_, std::optional<std::string>(), &LibraryViewModel::errorMessageChanged);
    }
    /// Screens clear the message once shown.
    void setErrorMessage(std::optional<std::string> message);
    const std::optional<SwingModel::LibrarySelection>& selection() const { return selection_; }
    void setSelection(std::optional<SwingModel::LibrarySelection> selection);
    /// An import is running (`taskRunningChanged()` tells when this changes).
    bool isImporting() const { return isTaskRunning(); }
    /// The session the running import stores its swings in.
    const std::optional<std::string>& importingSessionID() const { return importingSessionID_; }
    const AppEnvironment& environment() const { return *environment_; }

    // Loading, selection and tagging.
    /// Re-reads sessions and swings; a failure keeps what was loaded and sets the error. Each
    /// successful read ends with `reloaded()`.
    void reload();
    std::optional<SwingModel::SessionRecord> session(const std::string& id) const;
    std::optional<SwingModel::SwingRecord> selectedSwing() const;
    std::optional<SwingModel::SessionRecord> selectedSession() const;
    /// `club`: absent leaves the club, present but empty clears it; `view`: absent leaves it.
    /// Only those two fields of the stored row change; a swing deleted since the last reload
    /// stays deleted. A tag the library refuses stays in the lists, marked by `isNotSaved`
    /// for its swing, and is tried again with the next tag, when a swing is selected and
    /// before quitting (`flushPending`); a retry writes nothing over a tag another writer
    /// changed since.
    void tag(const SwingModel::SwingRecord& swing,
             std::optional<std::optional<SwingModel::Club>> club,
             std::optional<SwingModel::ViewAngle> view);
    /// Some tag or deletion, of any swing or session, was refused and waits to be tried again.
    bool isNotSaved() const
    {
        return pendingTags_.anyNotSaved() || pendingDeletions_.anyNotSaved();
    }
    /// Some tag was refused and waits to be tried again.
    bool tagsNotSaved() const { return pendingTags_.anyNotSaved(); }
    /// Some deletion was refused and waits to be tried again.
    bool deletionsNotSaved() const { return pendingDeletions_.anyNotSaved(); }
    /// Some deletion was refused and nothing on the disk finishes it at the next opening (its
    /// trace is gone): it is lost when the process ends. A traced one is not.
    bool deletionsLostAtTheEnd() const;
    /// A tag of that swing was refused and waits to be tried again.
    bool isNotSaved(const std::string& swingID) const { return pendingTags_.isNotSaved(swingID); }
    /// Why the library refused that swing's waiting tag; empty when none waits.
    std::string whyNotSaved(const std::string& swingID) const
    {
        return pendingTags_.whyNotSaved(swingID);
    }
    /// Tries the refused tags and deletions again, each on its own.
    void flushPending();
    /// What the window alerted of refusals: a refusal for the reason alerted last joins the
    /// mark quietly until something is stored.
    void setRefusalAlerts(std::shared_ptr<RefusalAlerts> alerts) { alerts_ = std::move(alerts); }
    /// Gives `club` to the later swings of the same session that have none; returns how many
    /// saves succeeded. A swing that cannot be saved is skipped, and `errorMessage` says how
    /// many were (so for `applyClub` and `applyView`).
    std::int64_t applyClubToRest(const SwingModel::SwingRecord& swing, SwingModel::Club club);
    std::int64_t applyClub(SwingModel::Club club, const std::string& sessionID);
    std::int64_t applyView(SwingModel::ViewAngle view, const std::string& sessionID);
    /// How many swings `applyClubToRest` would tag.
    std::int64_t untaggedAfter(const SwingModel::SwingRecord& swing) const;

    // Importing.
    /// Cancels a running import (which still ends on its own), then imports `swings` of the
    /// video as a new session titled `title`, one stored swing with proxy and filmstrip per
    /// range and an "Impact" marker where a strike was heard. Returns at once.
    void importVideo(const std::filesystem::path& url,
                     const std::vector<SwingModel::SwingToImport>& swings,
                     const std::string& title);
    /// Stops the running import and clears its progress and status at once; the swings it
    /// stored stay.
    void cancelImport();

    // Deletion and media.
    /// Marks the swing's row deleted, takes it off the lists at once and removes its media once
    /// whatever reads it has let go (`setMediaRelease`), never waiting for that. When the library
    /// refuses the row for want of room (a full disk), the media goes all the same, which makes
    /// the room, and the row is tried again in that room and then kept as a deletion not stored
    /// yet: counted by `isNotSaved`, tried again with `flushPending` until the library takes it.
    /// Such a deletion is traced on disk at once, so that the next opening finishes it however
    /// the process ends. Any other refusal keeps the swing whole and sets `errorMessage`.
    void deleteSwing(const SwingModel::SwingRecord& swing);
    /// Called with the swings whose media is about to be removed, after the selection left them:
    /// tells whatever reads their files to let go, returns at once, and calls `released` from
    /// the event loop once nothing reads them any more (at once when nothing did), so that the
    /// disk gets their room back when they go.
    using MediaRelease =
        std::function<void(const std::set<std::string>& swingIDs, std::function<void()> released)>;
    void setMediaRelease(MediaRelease release) { mediaRelease_ = std::move(release); }
    /// Stops the session's import if it is running, and deletes every swing the session has
    /// stored, loaded or not, and the session, as `deleteSwing` does, in one write: a refusal
    /// keeps all of them, and a full disk has all of them wait. Returns the number of the
    /// session's loaded swings.
    std::int64_t deleteSession(const SwingModel::SessionRecord& session);
    /// Finishes the deletions a process that ended left traced in the media folder: each such
    /// swing is deleted again, gone from the lists, its row stored deleted when the library
    /// takes it and else waiting as a deletion not stored yet. Once, as the library opens.
    void finishInterruptedDeletions();
    /// Removes the media folders of "Media" named by a UUID that no living swing of a living
    /// session in the database refers to; returns their size. Nothing while an import runs or
    /// when the library cannot be read.
    std::int64_t reclaimOrphanedMedia();
    /// The length of the media files of the session's loaded swings.
    std::int64_t mediaBytes(const std::string& sessionID) const;
    /// What the session's recordings say about how it was filmed. A swing of `heard` counts
    /// as one whose strike was heard though its row has no impact (the library refused it).
    std::vector<AnalysisCore::CaptureQuality::Finding>
    captureQuality(const SwingModel::SessionRecord& session,
                   const std::set<std::string>& heard = {}) const;
    /// The other loaded sessions whose screen layout can take names or units from `source`'s.
    std::vector<SwingModel::SessionRecord>
    sessionsAwaitingNames(const SwingModel::SessionRecord& source) const;
    /// Copies them into those sessions' stored layouts (only the field names and units change);
    /// returns how many saves succeeded. A session that cannot be saved is skipped, and
    /// `errorMessage` says how many were.
    std::int64_t applyNames(const SwingModel::SessionRecord& source);

signals:
    void sessionsChanged();
    void swingsBySessionChanged();
    void onSessionImportedChanged();
    void importProgressChanged();
    void importStatusChanged();
    void errorMessageChanged();
    void selectionChanged();
    /// After every successful `reload()`, whether or not the lists changed: what a screen
    /// derives from stored rows beside them (pose tracks, markers) may have changed.
    void reloaded();
    void isNotSavedChanged();
    /// A deletion's media went and its rows were tried in the room it made.
    void mediaRemoved();

private:
    /// A swing's club and camera view as the golfer set them and the library has not stored
    /// yet; as a row, the two as stored.
    struct Tags {
        std::optional<std::optional<SwingModel::Club>> club;
        std::optional<SwingModel::ViewAngle> view;
        bool operator==(const Tags&) const = default;
    };
    using PendingTags = PendingEdits<Tags, Tags>;
    /// Stores the waiting tags, then shows the lists with what is left on top.
    void settleTags();
    EditWrite storeTags(const PendingTags::Edit& edit) const;
    /// A swing or a session the golfer deleted, whose media is gone, while its row waits to be
    /// marked deleted: the edit's row is the swing's (`swingRow`) or the session's
    /// (`sessionRow`), named by its identifier in place of the swing's. As a row, whether it
    /// still lives.
    struct Deletion {
        /// The session the golfer deleted, for it and its swings; empty for a swing deleted
        /// on its own.
        std::string sessionID;
        bool operator==(const Deletion&) const = default;
    };
    using PendingDeletions = PendingEdits<Deletion, bool>;
    static constexpr char swingRow[] = "swing";
    static constexpr char sessionRow[] = "session";
    /// What one deletion removes once the rows it marked are stored or waiting.
    struct Removal {
        /// A swing whose row was marked, with the session deleted with it (empty for a swing
        /// deleted on its own); its folder is kept as the deletion's trace when `traced`.
        struct Media {
            std::string swingID;
            std::string sessionID;
            bool traced = false;
        };
        std::vector<Media> media;
        /// The rows refused for want of room, tried again once the media has gone.
        std::vector<PendingDeletions::Edit> refused;
    };
    /// Marks the rows deleted in one write, noting in `removal` what goes with them; rows the
    /// library refuses for want of room wait in `releasing_`. False when something else
    /// refused them (said in `errorMessage`): then none is marked.
    bool storeDeletions(const std::vector<PendingDeletions::Edit>& rows, Removal& removal);
    /// Leaves the removal's swings and their sessions (the selection, then every reader through
    /// `mediaRelease_`), traces the deletions not stored at once and takes the swings off the
    /// lists; once the readers have let go, removes the media and tries the refused rows again
    /// in the room it made.
    void removeMedia(Removal removal);
    /// Whether the deletion of that row (`swingRow` or `sessionRow`) waits to be stored.
    bool waits(const std::string& id, const std::string& row) const;
    /// Tells why a deletion was refused (a refusal that is not for want of room).
    void refuseDeletion(const PendingDeletions::Edit& row, const std::exception& error);
    /// Renames the swing's media folder into its deletion's trace (carrying `sessionID`, the
    /// session deleted with it, when not empty), then empties it unless `renameOnly`: the room
    /// goes back while the deletion outlives the process. Ignores failures.
    static void traceDeletion(const AppEnvironment& environment, const std::string& swingID,
                              const std::string& sessionID = {}, bool renameOnly = false);
    /// Removes the traces of deletions whose rows are stored deleted.
    void removeFinishedTraces();
    /// Tries the waiting deletions again, then shows the lists without them.
    void settleDeletions();
    /// Marks the edit's row deleted inside the caller's write.
    static EditWrite storeDeletion(Persistence::Connection& c, const PendingDeletions::Edit& edit);
    /// Whether the edit's row is not marked deleted.
    static bool living(const AppEnvironment& environment, const PendingDeletions::Edit& edit);
    static bool living(Persistence::Connection& c, const PendingDeletions::Edit& edit);
    /// Each refused tag's or deletion's swing (or session) and why.
    std::vector<std::pair<std::string, std::string>> refusals() const;
    struct ImportJob;
    void setImportProgress(std::optional<double> progress);
    void setImportStatus(std::optional<std::string> status);
    static void runImport(const std::shared_ptr<AppEnvironment>& environment,
                          const std::shared_ptr<ImportJob>& job, TaskContext& task,
                          LibraryViewModel* model);
    /// Removes the swing's media folder, ignoring failures; callable from any thread.
    static void discardMedia(const AppEnvironment& environment, const std::string& swingID);
    std::vector<SwingModel::SwingRecord> loadedSwings(const std::string& sessionID) const;
    /// The saves a bulk change skipped: how many, and why the first failed.
    struct SkippedSaves {
        std::int64_t count = 0;
        std::string firstReason;
        void add(const std::exception& error);
        /// "N <what>(s): " and the first reason.
        std::string said(const std::string& what) const;
    };
    /// Applies `change` to each swing's row as stored now (`SwingRepository::update`), skipping
    /// swings deleted meanwhile; reloads when there was any; counts the saves that succeeded.
    /// Swings whose save failed are skipped and `errorMessage` says how many.
    std::int64_t saveEach(const std::vector<SwingModel::SwingRecord>& swings,
                          const std::function<void(SwingModel::SwingRecord&)>& change);

    std::vector<SwingModel::SessionRecord> sessions_;
    SwingsBySession swingsBySession_;
    SessionCallback onSessionImported_;
    std::optional<double> importProgress_;
    std::optional<std::string> importStatus_;
    std::optional<std::string> errorMessage_;
    /// The session the current import stores its swings in.
    std::optional<std::string> importingSessionID_;
    std::optional<SwingModel::LibrarySelection> selection_;
    std::shared_ptr<AppEnvironment> environment_;
    AppSettings* settings_;
    /// One edit per swing, under the row name "tags".
    PendingTags pendingTags_;
    PendingDeletions pendingDeletions_;
    /// Deletions refused for want of room whose media is still read: they join
    /// `pendingDeletions_` once their readers have let go, and are tried again then.
    std::vector<PendingDeletions::Edit> releasing_;
    /// The refused tags' and deletions' swings and reasons `isNotSavedChanged` last told.
    std::vector<std::pair<std::string, std::string>> announcedNotSaved_;
    std::shared_ptr<RefusalAlerts> alerts_;
    MediaRelease mediaRelease_;
};

} // namespace App
