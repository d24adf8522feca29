#pragma once

#include "App/AppEnvironment.h"
#include "App/Coordinator.h"

#include "Persistence/ImpactOffsetRepository.h"
#include "Persistence/LibraryDatabase.h"
#include "SwingModel/Records.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace App {

/// Behind the impact section of the review screen: moves every "Impact" marker of a session by
/// a new offset (markers placed by hand stay), or sets one swing's marker directly. Synchronous
/// on the GUI thread; failures are kept in `errorMessage` until the golfer has been told.
class ImpactCalibration : public Coordinator {
    Q_OBJECT
public:
    using Outcome = Persistence::ImpactOffsetRepository::Outcome;

    explicit ImpactCalibration(
        const std::shared_ptr<AppEnvironment>& environment = AppEnvironment::current(),
        QObject* parent = nullptr);
    explicit ImpactCalibration(Persistence::LibraryDatabase database, QObject* parent = nullptr);

    /// The counts of the last successful calibration; cleared by a successful `setMarker`.
    const std::optional<Outcome>& lastOutcome() const { return lastOutcome_; }
    /// The session's offset before the last calibration was asked for.
    const std::optional<std::int64_t>& previousOffset() const { return previousOffset_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    /// Forgets the failure once the golfer has been told of it.
    void clearErrorMessage()
    {
        assign(errorMessage_, std::optional<std::string>(),
               &ImpactCalibration::errorMessageChanged);
    }

    void apply(std::int64_t offsetFrames, const SwingModel::SessionRecord& session);
    /// Moves the swing's first "Impact" marker (lowest frame) to `frame`, or creates one.
    void setMarker(std::int64_t frame, const SwingModel::SwingRecord& swing);

signals:
    void lastOutcomeChanged();
    void previousOffsetChanged();
    void errorMessageChanged();

private:
    Persistence::LibraryDatabase database_;
    std::optional<Outcome> lastOutcome_;
    std::optional<std::int64_t> previousOffset_;
    std::optional<std::string> errorMessage_;
};

} // namespace App
