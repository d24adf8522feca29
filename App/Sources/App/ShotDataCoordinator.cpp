/*
 * Runs two kinds of change to swings' shot data: a background read of many swings, and single
 * values typed by the user. A read takes the rows as stored at its start, hands them to
 * `ShotDataReader`, and merges each result into the row as it is when written. Typed values go
 * through `pending_`: `correct` queues one, `settle` tries what waits, and `store` writes one
 * edit. Both paths change a row inside the callback of `SwingRepository::update`, so they work on
 * the stored row and not on the caller's copy.
 */
#include "App/ShotDataCoordinator.h"

#include "App/AppEnvironment.h"
#include "App/FailureText.h"
#include "App/ShotDataEdits.h"
#include "App/ShotDataReader.h"

#include "Persistence/SwingRepository.h"

namespace App {

using SwingModel::ShotData;

ShotDataCoordinator::ShotDataCoordinator(const AppEnvironment& environment, QObject* parent)
    : Coordinator(parent), database_(environment.database()),
      libraryRoot_(environment.libraryRoot())
{
}

void ShotDataCoordinator::setProgress(std::optional<Progress> progress)
{
    progress_ = progress;
    emit progressChanged();
}

void ShotDataCoordinator::fail(const std::string& text)
{
    assign(errorMessage_, std::optional<std::string>(text),
           &ShotDataCoordinator::errorMessageChanged);
}

void ShotDataCoordinator::read(const SwingModel::SessionRecord& session,
                               const std::vector<SwingModel::SwingRecord>& swings,
                               std::function<void()> onFinish)
{
    // A call made while a task runs returns without calling `onFinish`, as do the two early exits
    // below; a caller that waits for `onFinish` must allow for that.
    if (isTaskRunning())
        return;
    if (!session.simProfile) {
        fail("Mark where this bay's numbers are before reading them.");
        return;
    }
    if (swings.empty())
        return;
    const auto total = static_cast<std::int64_t>(swings.size());
    setProgress(Progress{0, total});
    assign(lastSummary_, std::optional<std::string>(), &ShotDataCoordinator::lastSummaryChanged);

    auto database = database_;
    auto summary = std::make_shared<std::string>();
    auto failure = std::make_shared<std::optional<std::string>>();
    startTask(
        [this, session, swings, total, database, root = libraryRoot_, summary,
         failure](TaskContext& task) {
            Persistence::SwingRepository repository(database);
            // The rows as stored when the read begins: what changes in them while it runs is
            // told apart from what it read.
            std::vector<SwingModel::SwingRecord> atStart;
            // A swing no longer stored drops out here. One whose fetch failed goes on with the row
            // the caller passed, so the failure does not cost it its read.
            for (const auto& swing : swings) {
                try {
                    if (auto stored = repository.fetch(swing.id))
                        atStart.push_back(std::move(*stored));
                } catch (const std::exception&) {
                    atStart.push_back(swing);
                }
            }
            auto pairs = ShotDataReader::read(
                atStart, atStart, *session.simProfile, session, root,
                [&task, this, total](std::int64_t done) {
                    task.post([this, done, total] { setProgress(Progress{done, total}); });
                },
                task.stopToken());
            std::int64_t read = 0;
            std::int64_t nothingToReadFrom = 0;
            std::int64_t notSaved = 0;
            std::string why;
            for (const auto& [swing, data] : pairs) {
                try {
                    auto stored = repository.update(swing.id, [&](SwingModel::SwingRecord& r) {
                        // `swing.shotData` is the row at the start, `r.shotData` the row now,
                        // `data` what was read. For a field stored as 150 at the start and 152
                        // now, with 148 read, `merged` sees the two stored values differ and keeps
                        // 152.
                        r.shotData = ShotDataReader::merged(swing.shotData, r.shotData, data);
                    });
                    // A swing deleted meanwhile is neither read nor without numbers.
                    if (!stored)
                        continue;
                    // Counted from the merged row, not from what was read: a swing whose read came
                    // back empty can still count through a typed correction that was kept.
                    if (stored->shotData && stored->shotData->hasAnyValue())
                        ++read;
                    else
                        ++nothingToReadFrom;
                } catch (const std::exception& error) {
                    // Only the first failure's reason is kept, and the loop goes on, so one
                    // refused row does not cost the other swings their numbers.
                    if (notSaved++ == 0)
                        why = failureText(error);
                }
            }
            *summary = ShotDataEdits::readSummary(read, nothingToReadFrom);
            if (notSaved > 0) {
                *failure = ShotDataEdits::notSaved(notSaved, why);
                *summary += " " + **failure;
            }
        },
        [this, summary, failure, onFinish = std::move(onFinish)](bool) {
            // Progress is cleared first and `onFinish` comes last, so whoever reacts there finds
            // the progress gone and the summary and failure already set.
            setProgress(std::nullopt);
            if (*failure)
                fail(**failure);
            assign(lastSummary_, std::optional<std::string>(*summary),
                   &ShotDataCoordinator::lastSummaryChanged);
            if (onFinish)
                onFinish();
        });
}

namespace {

/// The field's readings in `data`, in order.
std::vector<SwingModel::ShotReading> readingsOf(const std::optional<ShotData>& data,
                                                const std::string& fieldID)
{
    std::vector<SwingModel::ShotReading> found;
    if (data)
        for (const auto& reading : data->readings)
            if (reading.fieldID == fieldID)
                found.push_back(reading);
    return found;
}

} // namespace

std::optional<std::string>
ShotDataCoordinator::correct(const std::string& fieldID, const std::string& text,
                             const SwingModel::SwingRecord& swing,
                             const std::optional<SwingModel::SimProfile>& profile)
{
    // Whether the text is a number depends on the field alone; the change itself is applied
    // to the row as stored when it is written, so nothing saved in between is lost.
    auto result = ShotDataEdits::corrected(swing.shotData, fieldID, text, profile);
    // Refused text does not reach `pending_`, so an earlier value waiting for the same field stays
    // queued. The `ShotData` worked out here is dropped; `store` works it out again.
    if (auto* refused = std::get_if<ShotDataEdits::NotANumber>(&result)) {
        fail(refused->message());
        return refused->message();
    }
    // One waiting value per field: the newer typing lands on it.
    auto* edit = pending_.find(swing.id, fieldID);
    if (!edit)
        edit = &pending_.add({swing.id, fieldID, {}, std::nullopt, {}});
    // Only the change is replaced. If 150 was refused and 152 is typed next, one edit remains,
    // with the text 152 and the `madeOver` it already had, which `store` compares with the row.
    edit->change = {text, profile};
    const auto settled = settle(std::pair(swing.id, fieldID));
    if (settled.typed == EditWrite::stored)
        return std::nullopt;
    // Not stored: the field keeps what was typed and says why; a refusal by the disk is tried
    // again later, a swing deleted meanwhile is not.
    if (const auto* waiting = pending_.find(swing.id, fieldID);
        waiting && !waiting->refusal.empty())
        return waiting->refusal;
    if (settled.typed == EditWrite::gone) {
        const std::string message =
            "Could not save that value: The swing is no longer in the library.";
        fail(message);
        return message;
    }
    return settled.told;
}

EditWrite ShotDataCoordinator::store(const Pending::Edit& edit) const
{
    // A retry writes over the field as it was when it was refused, or not at all.
    if (edit.madeOver && !*edit.madeOver)
        return EditWrite::gone;
    // What is left is a first try (`madeOver` unset), which overwrites whatever the field holds,
    // or a retry with recorded readings, which the field must still equal. A set but empty inner
    // value, meaning the swing had no row, has returned above.
    bool changedSince = false;
    const auto stored = Persistence::SwingRepository(database_).update(
        edit.swingID, [&](SwingModel::SwingRecord& row) {
            if (edit.madeOver && readingsOf(row.shotData, edit.rowID) != **edit.madeOver) {
                changedSince = true;
                return;
            }
            auto again = ShotDataEdits::corrected(row.shotData, edit.rowID, edit.change.text,
                                                  edit.change.profile);
            if (auto* data = std::get_if<ShotData>(&again))
                row.shotData = std::move(*data);
        });
    return !stored ? EditWrite::gone : changedSince ? EditWrite::changed : EditWrite::stored;
}

ShotDataCoordinator::Settled
ShotDataCoordinator::settle(const std::optional<std::pair<std::string, std::string>>& typed)
{
    Settled settled;
    settled.told = pending_.settle({
        .store =
            [this, &settled, &typed](const Pending::Edit& edit) {
                // When `store` throws, the lines below are skipped: `typed` stays empty, which
                // `correct` takes as not stored, and the exception passes on to `pending_.settle`.
                const auto written = store(edit);
                settled.stored = settled.stored || written == EditWrite::stored;
                if (typed && edit.swingID == typed->first && edit.rowID == typed->second)
                    settled.typed = written;
                return written;
            },
        .row = [this](const Pending::Edit& edit)
            -> std::optional<std::vector<SwingModel::ShotReading>> {
            // Only the field's own readings stand for the row, so a change to another field of the
            // swing does not block a retry. A missing swing gives the empty value that `store`
            // answers with `gone`.
            if (const auto row = Persistence::SwingRepository(database_).fetch(edit.swingID))
                return readingsOf(row->shotData, edit.rowID);
            return std::nullopt;
        },
        .failure = [](const Pending::Edit&) { return std::string("Could not save that value: "); },
        .alerts = alerts_.get(),
    });
    if (settled.told)
        fail(*settled.told);
    assign(announcedNotSaved_, pending_.refusals(), &ShotDataCoordinator::isNotSavedChanged);
    return settled;
}

bool ShotDataCoordinator::flushPending()
{
    return !pending_.empty() && settle().stored;
}

std::optional<ShotData> ShotDataCoordinator::shown(const SwingModel::SwingRecord& swing) const
{
    auto data = swing.shotData;
    for (const auto& edit : pending_.all()) {
        if (edit.swingID != swing.id)
            continue;
        // Each edit builds on the result of the one before, so several refused fields show
        // together. Text that gives no number leaves `data` as it was.
        auto typed =
            ShotDataEdits::corrected(data, edit.rowID, edit.change.text, edit.change.profile);
        if (auto* corrected = std::get_if<ShotData>(&typed))
            data = std::move(*corrected);
    }
    return data;
}

} // namespace App
