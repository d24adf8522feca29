#include "App/SwingReviewModel.h"

#include "App/AppEnvironment.h"
#include "App/FailureText.h"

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
    // Coming to a swing tries again what the library refused before.
    settle();
}

void SwingReviewModel::refresh()
{
    if (!loadedSwingID_)
        return;
    std::vector<SwingModel::MarkerRecord> shown;
    try {
        shown = Persistence::MarkerRepository(database_).fetchAll(*loadedSwingID_);
    } catch (const std::exception& error) {
        fail(std::string("Could not read markers for this swing: ") + failureText(error));
        assign(markers_, std::vector<SwingModel::MarkerRecord>{},
               &SwingReviewModel::markersChanged);
        return;
    }
    // What the library refused shows as the golfer left it.
    for (const auto& edit : pending_) {
        if (edit.swingID != *loadedSwingID_)
            continue;
        auto found = std::find_if(shown.begin(), shown.end(),
                                  [&](const auto& marker) { return marker.id == edit.id; });
        if (edit.removed) {
            if (found != shown.end())
                shown.erase(found);
            continue;
        }
        if (edit.added && found == shown.end())
            found = shown.insert(shown.end(), *edit.added);
        if (found != shown.end() && edit.label)
            found->label = *edit.label;
    }
    std::stable_sort(shown.begin(), shown.end(),
                     [](const auto& a, const auto& b) { return a.frame < b.frame; });
    assign(markers_, std::move(shown), &SwingReviewModel::markersChanged);
}

SwingReviewModel::Pending& SwingReviewModel::pendingFor(const std::string& swingID,
                                                        const std::string& id)
{
    auto found = std::find_if(pending_.begin(), pending_.end(),
                              [&](const auto& edit) { return edit.id == id; });
    if (found != pending_.end())
        return *found;
    return pending_.emplace_back(Pending{swingID, id, std::nullopt, std::nullopt});
}

void SwingReviewModel::addMarker(const std::string& swingID, std::int64_t frame)
{
    const auto now = Persistence::Timestamp::now();
    const auto label = "Marker " + std::to_string(markers_.size() + 1);
    SwingModel::MarkerRecord marker(SwingModel::Uuid::random(), swingID, frame, label, now, now,
                                    std::nullopt);
    pendingFor(swingID, marker.id).added = marker;
    settle();
}

void SwingReviewModel::renameMarker(const std::string& id, const std::string& label)
{
    auto found = std::find_if(markers_.begin(), markers_.end(),
                              [&](const auto& marker) { return marker.id == id; });
    if (found == markers_.end())
        return;
    pendingFor(found->swingID, id).label = label;
    settle();
}

void SwingReviewModel::deleteMarker(const std::string& id)
{
    auto found = std::find_if(markers_.begin(), markers_.end(),
                              [&](const auto& marker) { return marker.id == id; });
    Pending& edit =
        pendingFor(found != markers_.end() ? found->swingID : loadedSwingID_.value_or(""), id);
    if (edit.added) {
        // Never stored: there is nothing to delete.
        std::erase_if(pending_, [&](const auto& other) { return other.id == id; });
        announceNotSaved();
        refresh();
        return;
    }
    edit.removed = true;
    settle();
}

void SwingReviewModel::store(const Pending& edit) const
{
    const Persistence::MarkerRepository markers(database_);
    if (edit.removed) {
        markers.softDelete(edit.id);
    } else if (edit.added) {
        auto marker = *edit.added;
        if (edit.label)
            marker.label = *edit.label;
        markers.save(marker);
    } else if (edit.label) {
        // The label alone, on the marker as stored now: a frame moved or a deletion made
        // meanwhile (a phone sync, "Find impacts") stays.
        markers.update(edit.id,
                       [&](SwingModel::MarkerRecord& stored) { stored.label = *edit.label; });
    }
}

void SwingReviewModel::flushPending()
{
    if (isNotSaved())
        settle();
}

void SwingReviewModel::settle()
{
    while (!pending_.empty()) {
        const Pending& edit = pending_.front();
        try {
            store(edit);
        } catch (const std::exception& error) {
            fail((edit.removed ? std::string("Could not delete that marker: ")
                  : edit.added ? "Could not add a marker at frame " +
                                     std::to_string(edit.added->frame) + ": "
                               : std::string("Could not rename that marker: ")) +
                 failureText(error));
            break;
        }
        pending_.erase(pending_.begin());
    }
    announceNotSaved();
    refresh();
}

void SwingReviewModel::announceNotSaved()
{
    assign(announcedNotSaved_, isNotSaved(), &SwingReviewModel::isNotSavedChanged);
}

} // namespace App
