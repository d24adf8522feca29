#pragma once

#include "App/AppEnvironment.h"
#include "App/Coordinator.h"
#include "App/DoneOfTotal.h"

#include "Persistence/LibraryDatabase.h"
#include "SwingModel/Records.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace App {

/// Finds the strike, by its sound, of swings that have no impact frame and stores it; then
/// gives each affected session without an impact offset the offset most of its swings agree on
/// and moves its "Impact" markers there. Strikes are heard in the session's recording when it
/// is found and verified, else in each swing's own clip.
class ImpactBackfill : public Coordinator {
    Q_OBJECT
public:
    using Progress = DoneOfTotal;
    /// The file of a stored media path (relative to the library), or nothing when it cannot
    /// be one.
    using MediaURL = std::function<std::optional<std::filesystem::path>(const std::string&)>;

    explicit ImpactBackfill(
        const std::shared_ptr<AppEnvironment>& environment = AppEnvironment::current(),
        QObject* parent = nullptr);
    explicit ImpactBackfill(Persistence::LibraryDatabase database, QObject* parent = nullptr);

    /// Swings handled of those searched; nothing while idle.
    const std::optional<Progress>& progress() const { return progress_; }
    /// The outcome of the last finished search, such as "Found 4 strikes and reconciled 1
    /// session.".
    const std::optional<std::string>& lastSummary() const { return lastSummary_; }
    /// What the last search found but could not store, until it is cleared.
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    /// Forgets the failure once the golfer has been told of it.
    void clearErrorMessage()
    {
        assign(errorMessage_, std::optional<std::string>(), &ImpactBackfill::errorMessageChanged);
    }

    /// Searches the swings without an impact frame, unless a search is running or there are
    /// none; `onFinish` runs on the GUI thread once the search has finished. A search stopped
    /// (cancelled, or its coordinator deleted) stops reading at the next packet and stores
    /// nothing more.
    void run(const std::vector<SwingModel::SwingRecord>& swings, MediaURL mediaURL,
             std::function<void()> onFinish);

    /// The frames of the video at which strikes are heard; empty when it cannot be probed or
    /// has no readable sound. Throws SwingModel::CancellationError once `stop` is requested.
    static std::vector<std::int64_t> strikes(const std::filesystem::path& video,
                                             std::stop_token stop = {});
    /// The strike in a swing's own clip: the earliest, or the one nearest `anchor` (the earlier
    /// of two equally near), counted from the clip's first frame. Throws
    /// SwingModel::CancellationError once `stop` is requested.
    static std::optional<std::int64_t> strikeInClip(const SwingModel::SwingRecord& swing,
                                                    const std::filesystem::path& clip,
                                                    std::optional<std::int64_t> anchor,
                                                    std::stop_token stop = {});
    /// The swings whose strike a search heard but the library refused to store: they were
    /// heard, whatever their stored row says. A later search of the swing replaces its entry.
    const std::set<std::string>& heardNotStored() const { return heardNotStored_; }
    /// "Found 1 strike." … "Found 5 strikes and reconciled 2 sessions.", and what of the found
    /// could not be stored: "Found 3 strikes but stored only 1."
    static std::string summary(std::int64_t found, std::int64_t stored, std::int64_t reconciled);

signals:
    void progressChanged();
    void lastSummaryChanged();
    void errorMessageChanged();

private:
    void setProgress(std::optional<Progress> progress);

    Persistence::LibraryDatabase database_;
    std::optional<Progress> progress_;
    std::optional<std::string> lastSummary_;
    std::optional<std::string> errorMessage_;
    std::set<std::string> heardNotStored_;
};

} // namespace App
