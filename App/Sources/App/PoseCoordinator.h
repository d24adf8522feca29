#pragma once

#include "App/Coordinator.h"
#include "App/DoneOfTotal.h"
#include "App/SwingPositions.h"

#include "AnalysisCore/Handedness.h"
#include "AnalysisCore/PPosition.h"
#include "Persistence/LibraryDatabase.h"
#include "SwingModel/PoseTrack.h"
#include "SwingModel/Records.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace App {

class AppEnvironment;

/// The body pose of the swing under review and what is derived from it: the smoothed track,
/// P1 to P10, the golfer's hand and how uncertain the top of the backswing is. Runs pose
/// detection for the swing under review (with a progress fraction) or for every swing of a
/// session without a usable track (counted swing by swing).
///
/// Positions are never stored: they are derived from the stored track and the "Impact" marker
/// frame the caller passes, on load, after detection and when the hand is overridden.
class PoseCoordinator : public Coordinator {
    Q_OBJECT
public:
    /// Swings finished and swings to do in a batch.
    using BatchProgress = DoneOfTotal;

    explicit PoseCoordinator(const AppEnvironment& environment, QObject* parent = nullptr);

    const std::optional<SwingModel::PoseTrack>& track() const { return track_; }
    /// 0 to 1 while the swing under review is detected; nothing otherwise.
    const std::optional<double>& progress() const { return progress_; }
    const std::vector<AnalysisCore::PPosition>& positions() const { return positions_; }
    const std::optional<AnalysisCore::Handedness>& handedness() const { return handedness_; }
    std::int64_t topUncertainty() const { return topUncertainty_; }
    /// Set while a batch runs; every assignment notifies.
    const std::optional<BatchProgress>& batch() const { return batch_; }
    /// Why the last detection failed or its track could not be stored; every failure
    /// notifies.
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    /// Forgets the failure once the golfer has been told of it.
    void clearErrorMessage()
    {
        assign(errorMessage_, std::optional<std::string>(), &PoseCoordinator::errorMessageChanged);
    }
    const std::optional<std::string>& loadedSwingID() const { return loadedSwingID_; }
    /// Why the loaded swing is never tracked (it is too long to track), in the detector's own
    /// words; nothing when it can be. Detection is not offered for such a swing.
    const std::optional<std::string>& whyNotTrackable() const { return whyNotTrackable_; }

    /// Makes the swing the loaded one: stops what runs, forgets the hand override, reads the
    /// trusted track and derives the positions. When the swing is already loaded, only whether
    /// it can be tracked is judged again, on the row as given.
    void load(const SwingModel::SwingRecord& swing, std::optional<std::int64_t> impactFrame);
    void recomputePositions(std::optional<std::int64_t> impactFrame);
    /// Another job (the background tracking) stored a track of the swing: when it is the loaded
    /// one and no detection of this coordinator is about to show its own, the stored track is
    /// read and shown.
    void trackStoredElsewhere(const std::string& swingID, std::optional<std::int64_t> impactFrame);
    void overrideHandedness(AnalysisCore::Handedness hand, std::optional<std::int64_t> impactFrame);
    /// Detects, stores and shows the pose of the swing under review; a track that could not be
    /// stored is not shown, and `errorMessage` says why. A swing the detector refuses is left as
    /// it is: `whyNotTrackable` says why, and it is no failure.
    void detect(const SwingModel::SwingRecord& swing, std::optional<std::int64_t> impactFrame);
    /// Detects and stores the pose of every listed swing that waits for tracking
    /// (`SwingPositions::awaitsTracking`), one after another; the swing `currentSwingID` is shown
    /// when it is done, with its impact frame from `impactFrames`.
    void detectAll(const std::vector<SwingModel::SwingRecord>& swings,
                   const std::map<std::string, std::int64_t>& impactFrames,
                   const std::optional<std::string>& currentSwingID);
    /// Stops a detection reading any of the swings' movies, without waiting: its worker lets go
    /// of them when its task ends (`afterStoppedTasks`). A batch goes on from the event loop
    /// without them.
    void leave(const std::set<std::string>& swingIDs);
    /// How many of the swings wait for tracking (`SwingPositions::awaitsTracking`).
    std::int64_t undetectedCount(const std::vector<SwingModel::SwingRecord>& swings) const;
    /// The same count as work for any thread, which reads every swing's stored track: nothing
    /// once `stop` is asked.
    std::function<std::optional<std::int64_t>(std::stop_token)>
    undetectedCounter(std::vector<SwingModel::SwingRecord> swings) const;

signals:
    void trackChanged();
    void progressChanged();
    void positionsChanged();
    void handednessChanged();
    void topUncertaintyChanged();
    void batchChanged();
    void errorMessageChanged();
    void whyNotTrackableChanged();
    /// A detected track was stored; screens that read stored tracks (the trends) re-read them.
    void trackStored();

private:
    void cancel();
    void setTrack(std::optional<SwingModel::PoseTrack> track);
    void setBatch(std::optional<BatchProgress> batch);
    void fail(const std::string& text);
    /// The swing's proxy movie; nothing when its stored path leaves the library.
    std::optional<std::filesystem::path> proxyOf(const SwingModel::SwingRecord& swing) const;

    Persistence::LibraryDatabase database_;
    std::filesystem::path libraryRoot_;
    std::optional<SwingModel::PoseTrack> track_;
    std::optional<double> progress_;
    std::vector<AnalysisCore::PPosition> positions_;
    std::optional<AnalysisCore::Handedness> handedness_;
    std::int64_t topUncertainty_ = 1;
    std::optional<AnalysisCore::Handedness> override_;
    std::optional<BatchProgress> batch_;
    std::optional<std::string> errorMessage_;
    std::optional<std::string> loadedSwingID_;
    std::optional<std::string> whyNotTrackable_;
    /// The swings whose movies the unfinished detections read.
    std::set<std::string> reading_;
    /// What the running batch was asked to do.
    struct Batch {
        std::vector<SwingModel::SwingRecord> swings;
        std::map<std::string, std::int64_t> impactFrames;
        std::optional<std::string> currentSwingID;
    };
    Batch lastBatch_;
};

} // namespace App
