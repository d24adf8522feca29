#include "App/SwingReviewModel.h"

#include "App/AppEnvironment.h"

#include "Persistence/MarkerRepository.h"
#include "Persistence/Timestamp.h"
#include "SwingModel/Uuid.h"

#include <algorithm>

namespace App {

SwingReviewModel::SwingReviewModel(const AppEnvironment& environment, QObject* parent)
    : Coordinator(parent), database_(environment.database())
{
}

void SwingReviewModel::fail(const std::string& text)
{
    assign(errorMessage_, std::optional<std::string>(text), &SwingReviewModel::errorMessageChanged);
}

void SwingReviewModel::load(const std::string& swingID)
{
    assign(loadedSwingID_, std::optional<std::string>(swingID),
           &SwingReviewModel::loadedSwingIDChanged);
    refresh();
}

void SwingReviewModel::refresh()
{
    if (!loadedSwingID_)
        return;
    try {
        assign(markers_, Persistence::MarkerRepository(database_).fetchAll(*loadedSwingID_),
               &SwingReviewModel::markersChanged);
    } catch (const std::exception& error) {
        fail(std::string("Could not read markers for this swing: ") + error.what());
        assign(markers_, std::vector<SwingModel::MarkerRecord>{},
               &SwingReviewModel::markersChanged);
    }
}

void SwingReviewModel::addMarker(const std::string& swingID, std::int64_t frame)
{
    const auto now = Persistence::Timestamp::now();
    const auto label = "Marker " + std::to_string(markers_.size() + 1);
    SwingModel::MarkerRecord marker(SwingModel::Uuid::random(), swingID, frame, label, now, now,
                                    std::nullopt);
    try {
        Persistence::MarkerRepository(database_).save(marker);
    } catch (const std::exception& error) {
        fail("Could not add a marker at frame " + std::to_string(frame) + ": " + error.what());
        return;
    }
    refresh();
}

void SwingReviewModel::renameMarker(const std::string& id, const std::string& label)
{
    auto found = std::find_if(markers_.begin(), markers_.end(),
                              [&](const auto& marker) { return marker.id == id; });
    if (found == markers_.end())
        return;
    try {
        // The label alone, on the marker as stored now: a frame moved or a deletion made
        // meanwhile (a phone sync, "Find impacts") stays.
        Persistence::MarkerRepository(database_).update(
            id, [&](SwingModel::MarkerRecord& stored) { stored.label = label; });
    } catch (const std::exception& error) {
        fail(std::string("Could not rename that marker: ") + error.what());
        return;
    }
    refresh();
}

void SwingReviewModel::deleteMarker(const std::string& id)
{
    try {
        Persistence::MarkerRepository(database_).softDelete(id);
    } catch (const std::exception& error) {
        fail(std::string("Could not delete that marker: ") + error.what());
        return;
    }
    refresh();
}

} // namespace App
