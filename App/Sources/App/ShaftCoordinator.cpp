/*
 * Keeps the shaft placements shown for one swing in step with the library, including edits the
 * library has refused. An edit by the user enters the queue pending_, settle tries to store what
 * waits there, and reread then rebuilds placements_ from the stored rows with the edits still
 * waiting laid over them. Loading a swing and flushPending run the same settle, which is how
 * refused edits get another try. Generated suggestions bypass the queue and are written directly.
 */
#include "App/ShaftCoordinator.h"

#include "App/AppEnvironment.h"
#include "App/FailureText.h"

#include "AnalysisCore/ShaftSuggestion.h"
#include "Persistence/ShaftPlacementRepository.h"
#include "Persistence/SwingRepository.h"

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

// Needs swingID_ to be set, since it is dereferenced without a check; load sets it first and the
// other callers test it.
void ShaftCoordinator::reread()
{
    std::vector<SwingModel::ShaftPlacement> read;
    try {
        read = Persistence::ShaftPlacementRepository(database_).fetchAll(*swingID_);
    } catch (const std::exception& error) {
        // After a failed read the list is emptied, and waiting edits are not laid over it; they
        // stay in the queue.
        fail(std::string("Could not read the shafts of this swing: ") + failureText(error));
        assign(placements_, std::move(read), &ShaftCoordinator::placementsChanged);
        return;
    }
    // What the library refused shows as the golfer left it.
    for (const auto& pending : pending_.all()) {
        // The queue can hold edits of swings visited earlier. They keep waiting but must not show
        // on this one.
        if (pending.swingID != *swingID_)
            continue;
        const ShaftEdit& edit = pending.change;
        const auto frame = edit.placement.frame;
        const auto at = [frame](const auto& placement) { return placement.frame == frame; };
        switch (edit.kind) {
        case ShaftEdit::Kind::place:
            // The old row of the frame goes first, so a frame is listed once. The insertion point
            // relies on rows in ascending frame order and keeps it: with frames 10, 20 and 30 and
            // an edit of 20, the old 20 is erased and the new one goes in before 30.
            std::erase_if(read, at);
            read.insert(
                std::upper_bound(read.begin(), read.end(), edit.placement,
                                 [](const auto& a, const auto& b) { return a.frame < b.frame; }),
                edit.placement);
            break;
        // Changes a row only if the frame is still stored; a confirmation does not bring back a
        // deleted placement.
        case ShaftEdit::Kind::confirm:
            for (auto& placement : read)
                if (at(placement))
                    placement.isSuggested = false;
            break;
        case ShaftEdit::Kind::remove:
            std::erase_if(read, at);
            break;
        case ShaftEdit::Kind::clearSuggestions:
            std::erase_if(read, [](const auto& placement) { return placement.isSuggested; });
            break;
        }
    }
    assign(placements_, std::move(read), &ShaftCoordinator::placementsChanged);
}

void ShaftCoordinator::load(const std::string& swingID)
{
    // The id has to change before settle runs, because settle ends by rereading the swing named
    // here.
    assign(swingID_, std::optional<std::string>(swingID), &ShaftCoordinator::swingIDChanged);
    // Coming to a swing tries again what the library refused before.
    settle();
}

void ShaftCoordinator::refresh()
{
    if (swingID_)
        reread();
}

// Callers must have checked swingID_. The row key makes edits of one frame share a place in the
// queue: a refused placement on frame 42 followed by a removal of 42 leaves just the removal
// waiting. Clearing suggestions has its own key, so it never replaces an edit of a frame.
void ShaftCoordinator::edit(ShaftEdit::Kind kind, const SwingModel::ShaftPlacement& placement)
{
    const auto row = kind == ShaftEdit::Kind::clearSuggestions ? std::string("suggestions")
                                                               : std::to_string(placement.frame);
    // A newer edit of the frame replaces the one waiting, keeping what that one was made over.
    if (auto* waiting = pending_.find(*swingID_, row))
        waiting->change = {kind, placement};
    else
        pending_.add({*swingID_, row, {kind, placement}, std::nullopt, {}});
    settle();
}

// Works without a loaded swing too, as each waiting edit carries its own swing id.
void ShaftCoordinator::flushPending()
{
    if (!pending_.empty())
        settle();
}

// Writes one waiting edit in one of two ways. With madeOver empty the edit goes straight to the
// stored rows. With madeOver set it is a retry, checked against the frame remembered there, and
// that inner value may itself be empty, meaning the frame had no placement. The result `gone` says
// that what the edit was meant for no longer exists.
EditWrite ShaftCoordinator::store(const Pending::Edit& pending) const
{
    const Persistence::ShaftPlacementRepository repository(database_);
    const ShaftEdit& edit = pending.change;
    const auto frame = edit.placement.frame;
    if (edit.kind == ShaftEdit::Kind::clearSuggestions) {
        // What is a suggestion is decided on the rows as stored now: one the phone confirmed
        // meanwhile is the user's and stays. A swing deleted since keeps its rows.
        if (pending.madeOver) {
            const auto swing = Persistence::SwingRepository(database_).fetch(pending.swingID);
            if (!swing || swing->deletedAt)
                return EditWrite::gone;
        }
        repository.removeSuggestions(pending.swingID);
        return EditWrite::stored;
    }
    if (pending.madeOver) {
        // A retry writes over the frame as it was when the edit was refused, or not at all.
        const auto& seen = *pending.madeOver;
        // An empty `wanted` stands for removal, which is why the remove case leaves it untouched.
        // For a confirmation it is the remembered placement with isSuggested turned off, so its
        // position is kept.
        std::optional<SwingModel::ShaftPlacement> wanted;
        if (edit.kind == ShaftEdit::Kind::place) {
            wanted = edit.placement;
        } else if (edit.kind == ShaftEdit::Kind::confirm) {
            if (!seen)
                return EditWrite::gone;
            wanted = seen;
            wanted->isSuggested = false;
        } else if (!seen) {
            return EditWrite::gone;
        }
        return repository.storeOver(pending.swingID, frame, seen, wanted);
    }
    switch (edit.kind) {
    case ShaftEdit::Kind::place:
        repository.save(edit.placement, pending.swingID);
        return EditWrite::stored;
    case ShaftEdit::Kind::confirm:
        // The placement as stored now becomes the user's; one deleted meanwhile stays deleted.
        return repository.update(
                   pending.swingID, frame,
                   [](SwingModel::ShaftPlacement& stored) { stored.isSuggested = false; })
                   ? EditWrite::stored
                   : EditWrite::gone;
    // Only removal reaches this branch, since clearing suggestions returned earlier. A kind added
    // to ShaftEdit needs its own case above, or it would delete the frame.
    default:
        repository.remove(pending.swingID, frame);
        return EditWrite::stored;
    }
}

// Runs the queue with three callbacks: one stores an edit, one reads the row an edit concerns, one
// words a failure. The refusals are published and the list is reread afterwards, as both depend on
// which edits are still waiting.
void ShaftCoordinator::settle()
{
    const auto told = pending_.settle({
        .store = [this](const Pending::Edit& edit) { return store(edit); },
        .row = [this](const Pending::Edit& edit) -> std::optional<SwingModel::ShaftPlacement> {
            // Clearing suggestions concerns no single frame and carries a blank placement, so its
            // frame number must not be matched against stored rows.
            for (auto& placement :
                 Persistence::ShaftPlacementRepository(database_).fetchAll(edit.swingID))
                if (placement.frame == edit.change.placement.frame &&
                    edit.change.kind != ShaftEdit::Kind::clearSuggestions)
                    return placement;
            return std::nullopt;
        },
        .failure =
            [](const Pending::Edit& edit) {
                // Indexed by the numeric value of the kind, so these texts must keep the enum's
                // order, and a new kind needs a text of its own or the index runs past the end.
                const char* what[] = {
                    "Could not save that shaft: ", "Could not save that: ",
                    "Could not remove that shaft: ", "Could not clear the suggestions: "};
                return std::string(what[static_cast<int>(edit.change.kind)]);
            },
        .alerts = alerts_.get(),
    });
    if (told)
        fail(*told);
    announceNotSaved();
    if (swingID_)
        reread();
}

void ShaftCoordinator::place(const SwingModel::ShaftPlacement& placement)
{
    if (!swingID_)
        return;
    edit(ShaftEdit::Kind::place, placement);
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
    // Both sides are converted before dividing: 1080 by 1920 gives 0.5625, where whole-number
    // division would give 0.
    const double aspectRatio = static_cast<double>(swing.displaySize.width()) /
                               static_cast<double>(swing.displaySize.height());
    // Relies on the settle just above having reread placements_, which include edits still waiting
    // to be stored.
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
        // A failure here is reported but not queued, so the user has to ask for the suggestions
        // again.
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
    // Frames not in the shown list are ignored. The listed placement is passed on, but storing and
    // rereading a confirmation use just its frame number.
    const auto listed =
        std::find_if(placements_.begin(), placements_.end(),
                     [&](const auto& placement) { return placement.frame == frame; });
    if (listed == placements_.end())
        return;
    edit(ShaftEdit::Kind::confirm, *listed);
}

void ShaftCoordinator::clearSuggestions()
{
    if (!swingID_)
        return;
    edit(ShaftEdit::Kind::clearSuggestions, {});
}

void ShaftCoordinator::remove(std::int64_t frame)
{
    if (!swingID_)
        return;
    // A removal is identified by its frame alone, so the other fields stay at their defaults.
    // Unlike confirm, it does not ask whether the frame is listed.
    SwingModel::ShaftPlacement at{};
    at.frame = frame;
    edit(ShaftEdit::Kind::remove, at);
}

// Has to run after the queue was settled, since that is what changes the refusals published here.
void ShaftCoordinator::announceNotSaved()
{
    assign(announcedNotSaved_, pending_.refusals(), &ShaftCoordinator::isNotSavedChanged);
}

} // namespace App
