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
                        r.shotData = ShotDataReader::merged(swing.shotData, r.shotData, data);
                    });
                    // A swing deleted meanwhile is neither read nor without numbers.
                    if (!stored)
                        continue;
                    if (stored->shotData && stored->shotData->hasAnyValue())
                        ++read;
                    else
                        ++nothingToReadFrom;
                } catch (const std::exception& error) {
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
            setProgress(std::nullopt);
            if (*failure)
                fail(**failure);
            assign(lastSummary_, std::optional<std::string>(*summary),
                   &ShotDataCoordinator::lastSummaryChanged);
            if (onFinish)
                onFinish();
        });
}

std::optional<std::string>
ShotDataCoordinator::correct(const std::string& fieldID, const std::string& text,
                             const SwingModel::SwingRecord& swing,
                             const std::optional<SwingModel::SimProfile>& profile)
{
    // Whether the text is a number depends on the field alone; the change itself is applied
    // to the row as stored when it is written, so nothing saved in between is lost.
    auto result = ShotDataEdits::corrected(swing.shotData, fieldID, text, profile);
    if (auto* refused = std::get_if<ShotDataEdits::NotANumber>(&result)) {
        fail(refused->message());
        return refused->message();
    }
    std::optional<SwingModel::SwingRecord> stored;
    std::string why = "The swing is no longer in the library.";
    try {
        stored = Persistence::SwingRepository(database_).update(
            swing.id, [&](SwingModel::SwingRecord& row) {
                auto again = ShotDataEdits::corrected(row.shotData, fieldID, text, profile);
                if (auto* data = std::get_if<ShotData>(&again))
                    row.shotData = std::move(*data);
            });
    } catch (const std::exception& error) {
        why = failureText(error);
    }
    if (stored)
        return std::nullopt;
    // Not stored: the field keeps what was typed and says why, so it can be saved again.
    const auto message = "Could not save that value: " + why;
    fail(message);
    return message;
}

} // namespace App
