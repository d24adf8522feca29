#include "App/LibraryViewModel.h"

#include "App/FailureText.h"
#include "App/MediaLetGo.h"

#include "AnalysisCore/PanelLayout.h"
#include "Persistence/DatabaseError.h"
#include "Persistence/PoseRepository.h"
#include "Persistence/SessionRepository.h"
#include "Persistence/SwingRepository.h"
#include "SwingModel/DeletionTrace.h"
#include "SwingModel/MediaHolds.h"
#include "SwingModel/MediaRemoval.h"
#include "SwingModel/Uuid.h"
#include "ZuruvEri/PoseDetector.h"

#include <QPointer>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <system_error>

namespace App {

namespace fs = std::filesystem;
using SwingModel::SessionRecord;
using SwingModel::SwingRecord;

namespace {

/// A UUID in either case: 8-4-4-4-12 hexadecimal digits.
bool isUuidText(const std::string& name)
{
    std::string upper = name;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return SwingModel::Uuid::isUpperCaseText(upper);
}

const AnalysisCore::PanelLayout::Settings nameSharing{0.5, 0.6, 3};

bool sameAspect(const SwingModel::SimProfile& a, const SwingModel::SimProfile& b)
{
    if (a.authoredWidth < 1 || a.authoredHeight < 1 || b.authoredWidth < 1 || b.authoredHeight < 1)
        return false;
    const double left =
        static_cast<double>(a.authoredWidth) / static_cast<double>(a.authoredHeight);
    const double right =
        static_cast<double>(b.authoredWidth) / static_cast<double>(b.authoredHeight);
    return std::abs(left - right) < 0.01;
}

bool hasNamedField(const SwingModel::SimProfile& profile)
{
    for (const auto& field : profile.fields) {
        if (field.isNamed())
            return true;
    }
    return false;
}

/// The deletions that left a trace in the media folder. Whatever stands there by a trace's name
/// counts, so that it is finished: a link or a file by that name (which no trace of this library
/// is) as the entry alone.
std::vector<SwingModel::DeletionTrace::Trace> tracedSwings(const fs::path& media)
{
    std::error_code error;
    std::vector<SwingModel::DeletionTrace::Trace> traced;
    for (fs::directory_iterator it(media, error), end; !error && it != end; it.increment(error))
        if (auto trace = SwingModel::DeletionTrace::parse(it->path().filename().string()))
            traced.push_back(std::move(*trace));
    return traced;
}

} // namespace

void LibraryViewModel::discardMedia(const AppEnvironment& environment, const std::string& swingID)
{
    // Only ever one folder directly inside "Media": an identifier that is anything but a UUID
    // (empty, "..", a path) could name the library itself or something outside it.
    if (!SwingModel::Uuid::isUpperCaseText(swingID))
        return;
    // A folder that is a link (media moved to another disk) goes as the link alone.
    SwingModel::MediaRemoval::remove(environment.mediaFolder() / swingID);
}

bool LibraryViewModel::living(Persistence::Connection& c, const PendingDeletions::Edit& edit)
{
    return edit.rowID == sessionRow ? Persistence::SessionRepository::isLiving(c, edit.swingID)
                                    : Persistence::SwingRepository::isLiving(c, edit.swingID);
}

bool LibraryViewModel::living(const AppEnvironment& environment, const PendingDeletions::Edit& edit)
{
    return environment.database().writer().read(
        [&](Persistence::Connection& c) { return living(c, edit); });
}

bool LibraryViewModel::waits(const std::string& id, const std::string& row) const
{
    const auto same = [&](const PendingDeletions::Edit& edit) {
        return edit.swingID == id && edit.rowID == row;
    };
    return std::ranges::any_of(pendingDeletions_.all(), same) ||
           std::ranges::any_of(releasing_, same);
}

void LibraryViewModel::deleteSwing(const SwingRecord& swing)
{
    Removal removal;
    if (!storeDeletions({{swing.id, swingRow, {}, std::nullopt, {}}}, removal))
        return;
    removeMedia(std::move(removal));
}

std::int64_t LibraryViewModel::deleteSession(const SessionRecord& session)
{
    // Its own import stops here; a swing it finishes meanwhile is not stored once the session
    // is marked deleted.
    if (importingSessionID_ == session.id)
        cancelImport();
    const std::vector<SwingRecord> swings = loadedSwings(session.id);
    const auto count = static_cast<std::int64_t>(swings.size());
    std::vector<PendingDeletions::Edit> rows;
    std::set<std::string> listed;
    for (const SwingRecord& swing : swings) {
        rows.push_back({swing.id, swingRow, {session.id}, std::nullopt, {}});
        listed.insert(swing.id);
    }
    // What an import stored since the last reload is not in the loaded list: it goes in the
    // same write. A swing a failed read misses is taken along by the session's row all the
    // same, never shown again, and its media goes at the next start.
    try {
        for (const SwingRecord& swing : environment_->swings().fetchAll(session.id))
            if (!listed.contains(swing.id) && !waits(swing.id, swingRow))
                rows.push_back({swing.id, swingRow, {session.id}, std::nullopt, {}});
    } catch (const std::exception&) {
    }
    rows.push_back({session.id, sessionRow, {session.id}, std::nullopt, {}});
    Removal removal;
    if (!storeDeletions(rows, removal))
        return count;
    removeMedia(std::move(removal));
    return count;
}

bool LibraryViewModel::storeDeletions(const std::vector<PendingDeletions::Edit>& rows,
                                      Removal& removal)
{
    // One write for all the rows: whatever reads the library meanwhile (an export's copy of
    // it) finds a session with every swing deleted with it, or none.
    try {
        environment_->database().writer().write([&](Persistence::Connection& c) {
            for (const PendingDeletions::Edit& row : rows)
                storeDeletion(c, row);
        });
    } catch (const Persistence::DatabaseError& error) {
        // The rows go first, so that normally no movie is removed before its row is marked. A
        // full disk refuses them all the same: the movies go then too, which is the room the
        // golfer deletes for, and the rows wait to be tried again in that room. Only want of
        // room lets the media go before its rows; any other refusal keeps every swing whole,
        // rows and media, and says why.
        if (!error.lacksRoom()) {
            refuseDeletion(rows.front(), error);
            return false;
        }
        for (const PendingDeletions::Edit& row : rows)
            if (!waits(row.swingID, row.rowID)) {
                releasing_.push_back(row);
                removal.refused.push_back(row);
            }
    } catch (const std::exception& error) {
        refuseDeletion(rows.front(), error);
        return false;
    }
    for (const PendingDeletions::Edit& row : rows)
        if (row.rowID == swingRow)
            removal.media.push_back({row.swingID, row.change.sessionID});
    return true;
}

void LibraryViewModel::removeMedia(Removal removal)
{
    std::set<std::string> swings;
    std::set<std::string> sessions;
    for (Removal::Media& media : removal.media) {
        swings.insert(media.swingID);
        if (!media.sessionID.empty())
            sessions.insert(media.sessionID);
        // A deletion the library has not stored yet is left on the disk at once, where it needs
        // no room (a rename), and outlives the process from here on. A swing deleted with its
        // session carries the session, whose row may wait even where the swing's was stored.
        media.traced = waits(media.swingID, swingRow) ||
                       (!media.sessionID.empty() && waits(media.sessionID, sessionRow));
        if (media.traced)
            traceDeletion(*environment_, media.swingID, media.sessionID, true);
    }
    for (const PendingDeletions::Edit& row : removal.refused)
        if (row.rowID == sessionRow)
            sessions.insert(row.swingID);
    // Nothing may read a movie as it goes: a file still open keeps its room after it leaves the
    // folder, and the rows refused above are tried again in that room.
    const auto gone = [](const std::set<std::string>& ids, const std::optional<std::string>& id) {
        return id && ids.contains(*id);
    };
    if (selection_ &&
        (gone(swings, selection_->swingID()) || gone(sessions, selection_->sessionID())))
        setSelection(std::nullopt);
    auto finished = std::make_shared<bool>(false);
    auto removeWhenReleased = [this, model = QPointer<LibraryViewModel>(this), finished,
                               removal = std::move(removal)] {
        if (!model)
            return;
        *finished = true;
        for (const Removal::Media& media : removal.media) {
            if (media.traced)
                traceDeletion(*environment_, media.swingID, media.sessionID);
            else
                discardMedia(*environment_, media.swingID);
        }
        for (const PendingDeletions::Edit& row : removal.refused) {
            std::erase_if(releasing_, [&](const PendingDeletions::Edit& edit) {
                return edit.swingID == row.swingID && edit.rowID == row.rowID;
            });
            if (!pendingDeletions_.find(row.swingID, row.rowID))
                pendingDeletions_.add(row);
        }
        settleDeletions();
        if (!removal.media.empty())
            emit mediaRemoved();
    };
    // Then whatever else still holds their files (an export of the library, a movie sent to a
    // phone, any reader of a movie) lets go too.
    std::vector<fs::path> folders;
    for (const std::string& swingID : swings)
        folders.push_back(environment_->mediaFolder() / swingID);
    auto removeWhenLetGo = [model = QPointer<LibraryViewModel>(this), folders = std::move(folders),
                            removeWhenReleased = std::move(removeWhenReleased)]() mutable {
        if (model)
            afterMediaLetGo(model, std::move(folders), std::move(removeWhenReleased));
    };
    if (!swings.empty() && mediaRelease_)
        mediaRelease_(swings, std::move(removeWhenLetGo));
    else
        removeWhenLetGo();
    // The deleted swings leave the lists at once, whenever their readers let go.
    if (!*finished)
        reload();
}

void LibraryViewModel::refuseDeletion(const PendingDeletions::Edit& row,
                                      const std::exception& error)
{
    setErrorMessage((row.change.sessionID.empty() ? "Could not delete that swing: "
                                                  : "Could not delete that session: ") +
                    failureText(error));
}

void LibraryViewModel::traceDeletion(const AppEnvironment& environment, const std::string& swingID,
                                     const std::string& sessionID, bool renameOnly)
{
    if (!SwingModel::Uuid::isUpperCaseText(swingID))
        return;
    namespace removal = SwingModel::MediaRemoval;
    using Kind = removal::Kind;
    const fs::path folder = environment.mediaFolder() / swingID;
    const fs::path trace =
        environment.mediaFolder() / SwingModel::DeletionTrace::folderName(swingID, sessionID);
    // A trace is only ever a folder the library made. Anything else by its name (a link to
    // wherever, a file) is removed as itself, never followed.
    if (removal::kindAt(trace) != Kind::folder) {
        removal::remove(trace);
        // Renamed before anything in it is removed: however the process ends from here on, the
        // library knows at its next opening that the swing was deleted. A swing's folder that is
        // a link is never renamed into a trace: a new folder traces it, and the link goes alone.
        // So is a folder something still reads by its names (an export walking the media
        // folder): it stays where its reader finds it until the reader has let go. A reader of
        // an open file reads on wherever its folder goes.
        const bool renamed = removal::kindAt(folder) == Kind::folder &&
                             !SwingModel::MediaHolds::shared().isHeld(
                                 {folder}, SwingModel::MediaHolds::Reading::byName) &&
                             removal::renameFolder(folder, trace);
        if (!renamed) {
            // Whatever a rename raced into the trace's place goes as itself too.
            removal::remove(trace);
            // Without a trace the swing's media stays whole: a process that ends before its row
            // is stored finds the swing as it was, never without its movie.
            if (!removal::makeFolder(trace))
                return;
        }
    }
    if (renameOnly)
        return;
    removal::remove(folder);
    removal::empty(trace);
}

void LibraryViewModel::finishInterruptedDeletions()
{
    const auto traced = tracedSwings(environment_->mediaFolder());
    if (traced.empty())
        return;
    for (const SwingModel::DeletionTrace::Trace& trace : traced) {
        // Whatever the ended process left of the media goes now, or once whatever holds it has
        // let go; its trace stays until then.
        const fs::path media = environment_->mediaFolder();
        std::vector<fs::path> paths{
            media / trace.swingID,
            media / SwingModel::DeletionTrace::folderName(trace.swingID, trace.sessionID)};
        if (!SwingModel::MediaHolds::shared().isHeld(paths))
            traceDeletion(*environment_, trace.swingID, trace.sessionID);
        else
            afterMediaLetGo(this, std::move(paths), [this, trace] {
                traceDeletion(*environment_, trace.swingID, trace.sessionID);
                removeFinishedTraces();
            });
        // Tried as a retry: a row found deleted already (the process ended between storing it
        // and removing the trace) is left as it is. A session deleted whole is finished with
        // the first of its swings, and said as the session.
        const auto add = [&](const std::string& id, const char* row) {
            if (!pendingDeletions_.find(id, row))
                pendingDeletions_.add({id, row, {trace.sessionID}, std::optional<bool>(true), {}});
        };
        add(trace.swingID, swingRow);
        if (!trace.sessionID.empty())
            add(trace.sessionID, sessionRow);
    }
    settleDeletions();
}

void LibraryViewModel::removeFinishedTraces()
{
    const auto traced = tracedSwings(environment_->mediaFolder());
    for (const auto& [swingID, sessionID] : traced) {
        const bool withSession = !sessionID.empty();
        const fs::path folder =
            environment_->mediaFolder() / SwingModel::DeletionTrace::folderName(swingID, sessionID);
        // A trace something still holds goes once it has let go.
        if (waits(swingID, swingRow) || (withSession && waits(sessionID, sessionRow)) ||
            SwingModel::MediaHolds::shared().isHeld({folder}))
            continue;
        try {
            // A row still living keeps its trace for the next opening to finish.
            if (environment_->swings().fetch(swingID) ||
                (withSession && environment_->sessions().fetch(sessionID)))
                continue;
        } catch (const std::exception&) {
            continue;
        }
        SwingModel::MediaRemoval::remove(folder);
    }
}

bool LibraryViewModel::deletionsLostAtTheEnd() const
{
    if (!deletionsNotSaved())
        return false;
    const auto traced = tracedSwings(environment_->mediaFolder());
    return std::ranges::any_of(pendingDeletions_.all(), [&](const PendingDeletions::Edit& edit) {
        return !edit.refusal.empty() &&
               std::ranges::none_of(traced, [&](const SwingModel::DeletionTrace::Trace& trace) {
                   return edit.swingID ==
                          (edit.rowID == sessionRow ? trace.sessionID : trace.swingID);
               });
    });
}

EditWrite LibraryViewModel::storeDeletion(Persistence::Connection& c,
                                          const PendingDeletions::Edit& edit)
{
    // A retry leaves alone a row deleted meanwhile, by another writer or by a try whose answer
    // was lost.
    if (edit.madeOver && (!*edit.madeOver || !living(c, edit)))
        return EditWrite::gone;
    if (edit.rowID == sessionRow)
        Persistence::SessionRepository::softDelete(c, edit.swingID);
    else
        // A step of its session's deletion (a session named) is brought back by the session's
        // return.
        Persistence::SwingRepository::softDelete(c, edit.swingID, edit.change.sessionID);
    return EditWrite::stored;
}

void LibraryViewModel::settleDeletions()
{
    // The waiting rows of one session's deletion are stored together, as they were first
    // tried: a session never stands with only some of its swings deleted. Each row keeps its
    // own retry; those stored with the first of their session's are not written again.
    std::map<std::pair<std::string, std::string>, EditWrite> storedTogether;
    const auto store = [this, &storedTogether](const PendingDeletions::Edit& edit) {
        const std::pair<std::string, std::string> key{edit.swingID, edit.rowID};
        if (const auto found = storedTogether.find(key); found != storedTogether.end())
            return found->second;
        std::vector<const PendingDeletions::Edit*> together{&edit};
        if (!edit.change.sessionID.empty())
            for (const PendingDeletions::Edit& other : pendingDeletions_.all())
                if (&other != &edit && other.change.sessionID == edit.change.sessionID &&
                    !storedTogether.contains({other.swingID, other.rowID}))
                    together.push_back(&other);
        // The swings first, as a step of their session's deletion each, then the session.
        std::ranges::stable_partition(
            together, [](const PendingDeletions::Edit* row) { return row->rowID == swingRow; });
        std::map<std::pair<std::string, std::string>, EditWrite> written;
        environment_->database().writer().write([&](Persistence::Connection& c) {
            for (const PendingDeletions::Edit* row : together)
                written[{row->swingID, row->rowID}] = storeDeletion(c, *row);
        });
        storedTogether.merge(written);
        return storedTogether.at(key);
    };
    const auto told = pendingDeletions_.settle({
        .store = store,
        .row = [this](const PendingDeletions::Edit& edit) -> std::optional<bool> {
            return living(*environment_, edit) ? std::optional<bool>(true) : std::nullopt;
        },
        .failure =
            [](const PendingDeletions::Edit& edit) {
                return std::string(edit.change.sessionID.empty()
                                       ? "Could not delete that swing: "
                                       : "Could not delete that session: ");
            },
        .alerts = alerts_.get(),
    });
    removeFinishedTraces();
    assign(announcedNotSaved_, refusals(), &LibraryViewModel::isNotSavedChanged);
    reload();
    if (told)
        setErrorMessage(*told);
}

std::int64_t LibraryViewModel::reclaimOrphanedMedia()
{
    // A running import, even a cancelled one still ending, writes folders for swings it has not
    // stored yet.
    if (hasUnfinishedTasks())
        return 0;
    // What to keep is read from the database now, not taken from the loaded lists, which a
    // failed reload may have left empty or stale.
    std::set<std::string> keep;
    const auto each = [&](const char* sql, const std::function<void(std::string)>& use) {
        environment_->database().writer().read([&](Persistence::Connection& connection) {
            connection.forEachRow(sql, {},
                                  [&](const Persistence::Row& row) { use(row.text("id")); });
        });
    };
    try {
        each(R"(SELECT "id" FROM "swing" WHERE "deleted_at" IS NULL)",
             [&](std::string id) { keep.insert(std::move(id)); });
    } catch (const std::exception&) {
        return 0;
    }
    try {
        // A living swing of a deleted session is never shown again: its media is as lost as
        // that of the swings deleted with the session.
        each(R"(SELECT "swing"."id" FROM "swing" JOIN "session" ON "session"."id" = )"
             R"("swing"."session_id" WHERE "session"."deleted_at" IS NOT NULL)",
             [&](const std::string& id) { keep.erase(id); });
    } catch (const std::exception&) {
        // Unsure which sessions are deleted: every living swing keeps its media.
    }
    std::error_code error;
    fs::directory_iterator entries(environment_->mediaFolder(), error);
    if (error)
        return 0;
    std::vector<fs::path> orphans;
    for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            return 0;
        const std::string name = it->path().filename().string();
        if (isUuidText(name) && !keep.contains(name))
            orphans.push_back(it->path());
    }
    // A link goes as the link alone: what it leads to is no room of this library's. What
    // something still holds is looked at again once it has let go.
    std::int64_t total = 0;
    std::vector<fs::path> held;
    for (const fs::path& orphan : orphans) {
        if (SwingModel::MediaHolds::shared().isHeld({orphan}))
            held.push_back(orphan);
        else
            total += SwingModel::MediaRemoval::remove(orphan);
    }
    if (!held.empty())
        afterMediaLetGo(this, std::move(held), [this] { reclaimOrphanedMedia(); });
    return total;
}

std::int64_t LibraryViewModel::mediaBytes(const std::string& sessionID) const
{
    std::int64_t total = 0;
    for (const SwingRecord& swing : loadedSwings(sessionID)) {
        // Deleting a swing whose folder is a link leaves its video where the link leads.
        if (SwingModel::Uuid::isUpperCaseText(swing.id))
            total += SwingModel::MediaRemoval::fileBytes(environment_->mediaFolder() / swing.id);
    }
    return total;
}

std::vector<AnalysisCore::CaptureQuality::Finding>
LibraryViewModel::captureQuality(const SessionRecord& session,
                                 const std::set<std::string>& heard) const
{
    const std::vector<SwingRecord> swings = loadedSwings(session.id);
    if (swings.empty())
        return {};
    AnalysisCore::CaptureQuality::Evidence evidence;
    evidence.swingCount = static_cast<std::int64_t>(swings.size());
    const Persistence::PoseRepository poses(environment_->database());
    for (const SwingRecord& swing : swings) {
        if (swing.impactDetectedFrame || heard.contains(swing.id))
            ++evidence.swingsWithImpact;
        try {
            const auto track = poses.fetch(swing.id, ZuruvEri::PoseDetector::modelIdentifier);
            if (track && track->detectedFrameCount > 0)
                ++evidence.posedSwings;
            else if (track)
                ++evidence.swingsWithoutBody;
        } catch (const std::exception&) {
            // An unreadable track counts as none.
        }
    }
    if (session.simProfile) {
        const auto& fields = session.simProfile->fields;
        evidence.panelFieldCount = static_cast<std::int64_t>(fields.size());
        if (!fields.empty()) {
            double heights = 0;
            for (const auto& field : fields)
                heights += field.rect.height;
            // A field's box is about 1.7 times as tall as its digits.
            evidence.panelTextFraction = heights / static_cast<double>(fields.size()) / 1.7;
        }
    }
    const SwingRecord& first = swings.front();
    evidence.frameHeight = first.displaySize.height();
    evidence.framesPerSecond = static_cast<double>(first.frameDuration.timescale()) /
                               static_cast<double>(first.frameDuration.value());
    return AnalysisCore::CaptureQuality::assess(evidence);
}

std::vector<SessionRecord>
LibraryViewModel::sessionsAwaitingNames(const SessionRecord& source) const
{
    if (!source.simProfile || source.simProfile->isEmpty() || !hasNamedField(*source.simProfile))
        return {};
    std::vector<SessionRecord> awaiting;
    for (const SessionRecord& session : sessions_) {
        if (session.id == source.id || !session.simProfile || session.simProfile->isEmpty() ||
            !sameAspect(*session.simProfile, *source.simProfile))
            continue;
        if (AnalysisCore::PanelLayout::named(session.simProfile->fields, source.simProfile->fields,
                                             nameSharing))
            awaiting.push_back(session);
    }
    return awaiting;
}

std::int64_t LibraryViewModel::applyNames(const SessionRecord& source)
{
    if (!source.simProfile)
        return 0;
    std::int64_t saved = 0;
    SkippedSaves skipped;
    for (const SessionRecord& session : sessionsAwaitingNames(source)) {
        bool named = false;
        try {
            // Named again from the layout as stored now: the rest of the session, and a layout
            // redrawn since the last reload, are not overwritten with the loaded copy.
            environment_->sessions().update(session.id, [&](SessionRecord& stored) {
                if (!stored.simProfile)
                    return;
                auto fields = AnalysisCore::PanelLayout::named(
                    stored.simProfile->fields, source.simProfile->fields, nameSharing);
                if (!fields)
                    return;
                stored.simProfile->fields = std::move(*fields);
                named = true;
            });
        } catch (const std::exception& error) {
            // Sharing names is an offer: a session that cannot be saved is skipped, and said.
            named = false;
            skipped.add(error);
        }
        if (named)
            ++saved;
    }
    if (saved > 0)
        reload();
    if (skipped.count > 0)
        setErrorMessage("Could not save the names in " + skipped.said("session"));
    return saved;
}

} // namespace App
