#include "App/ShotDataCoordinator.h"

#include "App/AppEnvironment.h"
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
    startTask(
        [this, session, swings, total, database, root = libraryRoot_, summary](TaskContext& task) {
            auto pairs = ShotDataReader::read(
                swings, swings, *session.simProfile, session, root,
                [&task, this, total](std::int64_t done) {
                    task.post([this, done, total] { setProgress(Progress{done, total}); });
                },
                task.stopToken());
            std::int64_t read = 0;
            Persistence::SwingRepository repository(database);
            for (const auto& [swing, data] : pairs) {
                try {
                    auto stored = repository.update(swing.id, [&](SwingModel::SwingRecord& r) {
                        // Corrections typed while the read ran stay in front too.
                        r.shotData = ShotDataReader::keepingCorrections(r.shotData, data);
                    });
                    if (stored && stored->shotData && stored->shotData->hasAnyValue())
                        ++read;
                } catch (const std::exception&) {
                }
            }
            *summary =
                ShotDataEdits::readSummary(read, static_cast<std::int64_t>(pairs.size()) - read);
        },
        [this, summary, onFinish = std::move(onFinish)](bool) {
            setProgress(std::nullopt);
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
    try {
        Persistence::SwingRepository(database_).update(
            swing.id, [&](SwingModel::SwingRecord& stored) {
                auto again = ShotDataEdits::corrected(stored.shotData, fieldID, text, profile);
                if (auto* data = std::get_if<ShotData>(&again))
                    stored.shotData = std::move(*data);
            });
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

} // namespace App
