#include "App/ShaftCoordinator.h"

#include "App/AppEnvironment.h"
#include "App/FailureText.h"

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
    } catch (const std::exception& error) {
        fail(std::string("Could not read the shafts of this swing: ") + failureText(error));
        assign(placements_, std::move(read), &ShaftCoordinator::placementsChanged);
        return;
    }
    // What the library refused shows as the golfer left it.
    for (const auto& edit : pending_) {
        if (edit.swingID != *swingID_)
            continue;
        const auto frame = edit.placement.frame;
        const auto at = [frame](const auto& placement) { return placement.frame == frame; };
        switch (edit.kind) {
        case Pending::Kind::place:
            std::erase_if(read, at);
            read.insert(
                std::upper_bound(read.begin(), read.end(), edit.placement,
                                 [](const auto& a, const auto& b) { return a.frame < b.frame; }),
                edit.placement);
            break;
        case Pending::Kind::confirm:
            for (auto& placement : read)
                if (at(placement))
                    placement.isSuggested = false;
            break;
        case Pending::Kind::remove:
            std::erase_if(read, at);
            break;
        case Pending::Kind::clearSuggestions:
            std::erase_if(read, [](const auto& placement) { return placement.isSuggested; });
            break;
        }
    }
    assign(placements_, std::move(read), &ShaftCoordinator::placementsChanged);
}

void ShaftCoordinator::load(const std::string& swingID)
{
    assign(swingID_, std::optional<std::string>(swingID), &ShaftCoordinator::swingIDChanged);
    // Coming to a swing tries again what the library refused before.
    settle();
}

void ShaftCoordinator::refresh()
{
    if (swingID_)
        reread();
}

void ShaftCoordinator::edit(Pending::Kind kind, const SwingModel::ShaftPlacement& placement)
{
    pending_.push_back({kind, *swingID_, placement});
    settle();
}

void ShaftCoordinator::flushPending()
{
    if (isNotSaved())
        settle();
}

void ShaftCoordinator::settle()
{
    const Persistence::ShaftPlacementRepository repository(database_);
    while (!pending_.empty()) {
        const Pending& next = pending_.front();
        try {
            switch (next.kind) {
            case Pending::Kind::place:
                repository.save(next.placement, next.swingID);
                break;
            case Pending::Kind::confirm:
                // The placement as stored now becomes the user's; one deleted meanwhile stays
                // deleted.
                repository.update(
                    next.swingID, next.placement.frame,
                    [](SwingModel::ShaftPlacement& stored) { stored.isSuggested = false; });
                break;
            case Pending::Kind::remove:
                repository.remove(next.swingID, next.placement.frame);
                break;
            case Pending::Kind::clearSuggestions:
                // What is a suggestion is decided on the rows as stored now: one the phone
                // confirmed meanwhile is the user's and stays.
                repository.removeSuggestions(next.swingID);
                break;
            }
        } catch (const std::exception& error) {
            const char* what[] = {
                "Could not save that shaft: ", "Could not save that: ",
                "Could not remove that shaft: ", "Could not clear the suggestions: "};
            fail(what[static_cast<int>(next.kind)] + failureText(error));
            break;
        }
        pending_.erase(pending_.begin());
    }
    announceNotSaved();
    if (swingID_)
        reread();
}

void ShaftCoordinator::place(const SwingModel::ShaftPlacement& placement)
{
    if (!swingID_)
        return;
    edit(Pending::Kind::place, placement);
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
    settle();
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
    } catch (const std::exception& error) {
        fail(std::string("Could not save those: ") + failureText(error));
        return;
    }
    reread();
}

void ShaftCoordinator::confirm(std::int64_t frame)
{
    if (!swingID_)
        return;
    const auto listed =
        std::find_if(placements_.begin(), placements_.end(),
                     [&](const auto& placement) { return placement.frame == frame; });
    if (listed == placements_.end())
        return;
    edit(Pending::Kind::confirm, *listed);
}

void ShaftCoordinator::clearSuggestions()
{
    if (!swingID_)
        return;
    edit(Pending::Kind::clearSuggestions, {});
}

void ShaftCoordinator::remove(std::int64_t frame)
{
    if (!swingID_)
        return;
    SwingModel::ShaftPlacement at{};
    at.frame = frame;
    edit(Pending::Kind::remove, at);
}

void ShaftCoordinator::announceNotSaved()
{
    assign(announcedNotSaved_, isNotSaved(), &ShaftCoordinator::isNotSavedChanged);
}

} // namespace App
