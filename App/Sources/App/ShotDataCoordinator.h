#pragma once

#include "App/Coordinator.h"
#include "App/DoneOfTotal.h"
#include "App/PendingEdits.h"

#include "Persistence/LibraryDatabase.h"
#include "SwingModel/Records.h"
#include "SwingModel/SimProfile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace App {

class AppEnvironment;

/// What the user does to the launch-monitor numbers of swings: read a whole session again, and
/// correct one value of one swing by typing it. Each save changes only the swing's shot data, as
/// the row is stored then, so nothing saved meanwhile is put back and a deleted swing stays
/// deleted.
class ShotDataCoordinator : public Coordinator {
    Q_OBJECT
public:
    /// Swings handled and swings passed.
    using Progress = DoneOfTotal;

    explicit ShotDataCoordinator(const AppEnvironment& environment, QObject* parent = nullptr);

    /// Set while a read runs; every assignment notifies.
    const std::optional<Progress>& progress() const { return progress_; }
    /// The result line of the last finished read.
    const std::optional<std::string>& lastSummary() const { return lastSummary_; }
    /// The text of the last refusal; never cleared.
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }

    /// Reads the numbers of the session's swings again and stores each swing's result;
    /// `onFinish` is called on the GUI thread once the read has ended. Nothing while a read
    /// runs or without swings; refused without a simulator profile. Each result goes into the
    /// row as stored when it is written: the user's typed corrections stay, and a field the
    /// user typed, changed or cleared while the read ran stays as the user left it. Swings
    /// whose result could not be stored are not counted as read or as having nothing to read
    /// from; the summary line says so, and `errorMessage` too.
    void read(const SwingModel::SessionRecord& session,
              const std::vector<SwingModel::SwingRecord>& swings, std::function<void()> onFinish);
    /// Applies the typed text to one field of the swing: a number becomes a corrected reading,
    /// an empty text removes the field's reading, anything else is refused with a message,
    /// which is also returned so the field that was typed in can show it. A change that could
    /// not be stored (a failed write, a swing deleted meanwhile) is refused the same way.
    std::optional<std::string> correct(const std::string& fieldID, const std::string& text,
                                       const SwingModel::SwingRecord& swing,
                                       const std::optional<SwingModel::SimProfile>& profile);

    /// The swing's shot data as the golfer left it: `swing`'s with the typed values the
    /// library refused on top. A refused value waits, marked by `isNotSaved` for its swing,
    /// and is tried again with the next correction, when a swing is selected and before
    /// quitting (`flushPending`); a retry writes nothing over a field another writer changed
    /// since, and nothing under a swing deleted since.
    std::optional<SwingModel::ShotData> shown(const SwingModel::SwingRecord& swing) const;
    /// Some value, of any swing, was refused and waits to be tried again.
    bool isNotSaved() const { return pending_.anyNotSaved(); }
    /// A value of that swing was refused and waits to be tried again.
    bool isNotSaved(const std::string& swingID) const { return pending_.isNotSaved(swingID); }
    /// Why the library refused that swing's latest waiting value; empty when none waits.
    std::string whyNotSaved(const std::string& swingID) const
    {
        return pending_.whyNotSaved(swingID);
    }
    /// Tries the refused values again, each on its own; whether any was stored (the library's
    /// lists are then out of date).
    bool flushPending();
    /// What the window alerted of refusals: a refusal for the reason alerted last joins the
    /// mark quietly until something is stored.
    void setRefusalAlerts(std::shared_ptr<RefusalAlerts> alerts) { alerts_ = std::move(alerts); }

signals:
    void progressChanged();
    void lastSummaryChanged();
    void errorMessageChanged();
    void isNotSavedChanged();

private:
    void setProgress(std::optional<Progress> progress);
    void fail(const std::string& text);
    /// A typed value of one field (the row), with the layout it was typed against; as a row,
    /// the field's readings as stored.
    struct TypedValue {
        std::string text;
        std::optional<SwingModel::SimProfile> profile;
    };
    using Pending = PendingEdits<TypedValue, std::vector<SwingModel::ShotReading>>;
    struct Settled {
        /// What the golfer must be told.
        std::optional<std::string> told;
        /// Some value was stored.
        bool stored = false;
        /// How the write of the value `settle` was asked about went, when it was tried.
        std::optional<EditWrite> typed;
    };
    /// Stores what waits, each value on its own; `typed` names a swing and field whose write
    /// the caller wants to hear of.
    Settled settle(const std::optional<std::pair<std::string, std::string>>& typed = {});
    EditWrite store(const Pending::Edit& edit) const;

    Persistence::LibraryDatabase database_;
    std::filesystem::path libraryRoot_;
    std::optional<Progress> progress_;
    std::optional<std::string> lastSummary_;
    std::optional<std::string> errorMessage_;
    Pending pending_;
    /// The refused values' swings and reasons `isNotSavedChanged` last told.
    std::vector<std::pair<std::string, std::string>> announcedNotSaved_;
    std::shared_ptr<RefusalAlerts> alerts_;
};

} // namespace App
