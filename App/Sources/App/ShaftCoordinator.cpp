#include "App/ShaftCoordinator.h"

#include "App/AppEnvironment.h"

#include "AnalysisCore/ShaftSuggestion.h"
#include "Persistence/ShaftPlacementRepository.h"

#include <algorithm>

namespace App {

namespace {

constexpr double minimumWristConfidence = 0.5;

} // namespace

ShaftCoordinator::ShaftCoordinator(const AppEnvironment& environment, QObject* parent)
    : Coordinator(parent), database_(environment.database())
{
}

void ShaftCoordinator::fail(const std::string& text)
{
    assign(errorMessage_, std::optional<std::string>(text), &ShaftCoordinator::errorMessageChanged);
}

void ShaftCoordinator::reread()
{
    std::vector<SwingModel::ShaftPlacement> read;
    try {
        read = Persistence::ShaftPlacementRepository(database_).fetchAll(*swingID_);
    } catch (const std::exception&) {
    }
    assign(placements_, std::move(read), &ShaftCoordinator::placementsChanged);
}

void ShaftCoordinator::load(const std::string& swingID)
{
    assign(swingID_, std::optional<std::string>(swingID), &ShaftCoordinator::swingIDChanged);
    reread();
}

void ShaftCoordinator::refresh()
{
    if (swingID_)
        reread();
}

void ShaftCoordinator::place(const SwingModel::ShaftPlacement& placement)
{
    if (!swingID_)
        return;
    try {
        Persistence::ShaftPlacementRepository repository(database_);
        repository.save(placement, *swingID_);
        assign(placements_, repository.fetchAll(*swingID_), &ShaftCoordinator::placementsChanged);
    } catch (const std::exception& error) {
        fail(std::string("Could not save that shaft: ") + error.what());
    }
}

void ShaftCoordinator::fillBetweenPlacements(const SwingModel::SwingRecord& swing,
                                             const std::optional<SwingModel::PoseTrack>& poseTrack,
                                             AnalysisCore::Handedness hand)
{
    if (!swingID_ || !poseTrack) {
        fail("This swing has no body tracking, so the grip is not known on the frames between.");
        return;
    }
    // The drawn frames as stored now: a phone may have drawn or deleted some meanwhile.
    reread();
    const double aspectRatio = static_cast<double>(swing.displaySize.width()) /
                               static_cast<double>(swing.displaySize.height());
    const auto anchors = AnalysisCore::ShaftSuggestion::anchors(placements_, aspectRatio);
    if (anchors.size() < 2) {
        fail("Draw the club on at least two frames first. One placement fixes a position and "
             "says nothing about how it turns.");
        return;
    }
    const auto grips = AnalysisCore::ShaftSuggestion::grips(*poseTrack, hand, swing.frameCount(),
                                                            minimumWristConfidence);
    const auto suggestions = AnalysisCore::ShaftSuggestion::placements(anchors, grips, aspectRatio);
    try {
        // Frames the user owns are judged in the write itself and never overwritten.
        Persistence::ShaftPlacementRepository repository(database_);
        repository.saveSuggestions(suggestions, *swingID_);
        assign(placements_, repository.fetchAll(*swingID_), &ShaftCoordinator::placementsChanged);
    } catch (const std::exception& error) {
        fail(std::string("Could not save those: ") + error.what());
    }
}

void ShaftCoordinator::confirm(std::int64_t frame)
{
    if (!swingID_)
        return;
    const bool listed =
        std::any_of(placements_.begin(), placements_.end(),
                    [&](const auto& placement) { return placement.frame == frame; });
    if (!listed)
        return;
    try {
        // The placement as stored now becomes the user's; one deleted meanwhile stays deleted.
        Persistence::ShaftPlacementRepository repository(database_);
        repository.update(*swingID_, frame,
                          [](SwingModel::ShaftPlacement& stored) { stored.isSuggested = false; });
        assign(placements_, repository.fetchAll(*swingID_), &ShaftCoordinator::placementsChanged);
    } catch (const std::exception& error) {
        fail(std::string("Could not save that: ") + error.what());
    }
}

void ShaftCoordinator::clearSuggestions()
{
    if (!swingID_)
        return;
    try {
        // What is a suggestion is decided on the rows as stored now: one the phone confirmed
        // meanwhile is the user's and stays.
        Persistence::ShaftPlacementRepository(database_).removeSuggestions(*swingID_);
    } catch (const std::exception&) {
    }
    reread();
}

void ShaftCoordinator::remove(std::int64_t frame)
{
    if (!swingID_)
        return;
    try {
        Persistence::ShaftPlacementRepository(database_).remove(*swingID_, frame);
    } catch (const std::exception&) {
    }
    reread();
}

} // namespace App
