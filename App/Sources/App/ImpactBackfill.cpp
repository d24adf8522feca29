/*
 * Listens for strikes in swings without an impact frame, stores them, and derives one marker
 * offset per session from the results. A run copies the swings to search and hands them to a task,
 * which hears the session recordings first, then settles each swing from its recording or its own
 * clip, and last reduces the gaps between markers and strikes to a consensus. The task and the
 * finish callback share one tally, which the callback turns into the summary and the failure text.
 */
#include "App/ImpactBackfill.h"

#include "App/FailureText.h"
#include "App/SessionSource.h"

#include "AnalysisCore/ImpactDetection.h"
#include "Persistence/ImpactOffsetRepository.h"
#include "Persistence/MarkerRepository.h"
#include "Persistence/SessionRepository.h"
#include "Persistence/SwingRepository.h"
#include "SwingModel/Cancellation.h"
#include "SwingModel/Saturating.h"
#include "ZuruvEri/AudioEnvelopeReader.h"
#include "ZuruvEri/MediaProbe.h"
#include "ZuruvEri/SourceResolver.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace App {

using SwingModel::SwingRecord;
namespace Saturating = SwingModel::Saturating;

namespace {

// Recordings and clips are read with the same settings, so a strike is judged alike wherever it is
// heard.
constexpr double centreHz = 3200;
constexpr double q = 1;
constexpr double windowMilliseconds = 1;

/// The strikes of a file's sound as frames of `frameDuration`; nothing when it has no readable
/// sound. Throws SwingModel::CancellationError once `stop` is requested.
std::vector<std::int64_t> strikeFrames(const std::filesystem::path& file,
                                       const SwingModel::FrameDuration& frameDuration,
                                       std::stop_token stop)
{
    ZuruvEri::AudioEnvelope envelope;
    try {
        envelope = ZuruvEri::AudioEnvelopeReader::read(file, centreHz, q, windowMilliseconds, {},
                                                       std::move(stop));
    } catch (const SwingModel::CancellationError&) {
        // Caught ahead of the general handler, which would otherwise turn a stop into a file
        // without strikes and let the search go on.
        throw;
    } catch (const std::exception&) {
        return {};
    }
    std::vector<std::int64_t> frames;
    for (const auto& strike :
         AnalysisCore::ImpactDetection::impacts(envelope.values, envelope.windowMilliseconds(),
                                                AnalysisCore::ImpactDetection::recordingSettings)) {
        // The time is handed over as numerator and denominator, not as a rounded decimal; a strike
        // whose time gives no frame index is dropped.
        const auto start = envelope.secondsFraction(strike.windowIndex);
        if (const auto frame =
                frameDuration.frameIndexAtSeconds(start.numerator, start.denominator))
            frames.push_back(*frame);
    }
    return frames;
}

// The tally of one run. `found` includes the strikes that could not be stored, so the number
// stored is `found - strikesNotStored`.
struct Counts {
    std::int64_t found = 0;
    std::int64_t reconciled = 0;
    /// Strikes heard but not stored, and sessions whose markers could not be moved.
    std::int64_t strikesNotStored = 0;
    std::int64_t sessionsNotMoved = 0;
    /// Reads of a session or of markers that failed, each leaving a strike less sure.
    std::int64_t unread = 0;
    /// Why the first of them failed.
    std::string why;
    /// The swings of the strikes not stored.
    std::set<std::string> heardNotStored;

    // `count` is one of this object's own counters, so a single call both tallies the failure and
    // keeps the first reason.
    void refused(std::int64_t& count, const std::exception& error)
    {
        ++count;
        if (why.empty())
            why = failureText(error);
    }
};

std::string counted(std::int64_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

/// What could not be stored or read, or nothing when everything was.
std::optional<std::string> refusal(const Counts& counts)
{
    std::vector<std::string> what;
    if (counts.strikesNotStored > 0)
        what.push_back("store the strikes of " +
                       counted(counts.strikesNotStored, "swing", "swings"));
    if (counts.sessionsNotMoved > 0)
        what.push_back("move the impact markers of " +
                       counted(counts.sessionsNotMoved, "session", "sessions"));
    if (counts.unread > 0)
        what.push_back("read the library " + counted(counts.unread, "time", "times"));
    if (what.empty())
        return std::nullopt;
    // Parts are joined by commas with "or" before the last, and one reason closes the text: 2
    // strikes not stored and 1 failed read give "Could not store the strikes of 2 swings or read
    // the library 1 time: " and the reason.
    std::string text = "Could not " + what[0];
    for (std::size_t k = 1; k < what.size(); ++k)
        text += (k + 1 == what.size() ? " or " : ", ") + what[k];
    return text + ": " + counts.why;
}

} // namespace

ImpactBackfill::ImpactBackfill(const std::shared_ptr<AppEnvironment>& environment, QObject* parent)
    : ImpactBackfill(environment->database(), parent)
{
}

ImpactBackfill::ImpactBackfill(Persistence::LibraryDatabase database, QObject* parent)
    : Coordinator(parent), database_(std::move(database))
{
}

std::vector<std::int64_t> ImpactBackfill::strikes(const std::filesystem::path& video,
                                                  std::stop_token stop)
{
    std::optional<SwingModel::FrameDuration> frameDuration;
    try {
        frameDuration = ZuruvEri::MediaProbe::probe(video, stop).frameDuration;
    } catch (const SwingModel::CancellationError&) {
        throw;
    } catch (const std::exception&) {
        return {};
    }
    // Both handlers above leave the method, so the frame duration is set here.
    return strikeFrames(video, *frameDuration, std::move(stop));
}

std::optional<std::int64_t> ImpactBackfill::strikeInClip(const SwingRecord& swing,
                                                         const std::filesystem::path& clip,
                                                         std::optional<std::int64_t> anchor,
                                                         std::stop_token stop)
{
    const auto frames = strikeFrames(clip, swing.frameDuration, std::move(stop));
    if (frames.empty())
        return std::nullopt;
    // Without a marker to go by, the earliest strike is taken; searching for the minimum spares
    // relying on the order of the frames.
    if (!anchor)
        return *std::min_element(frames.begin(), frames.end());
    // The anchor is a stored marker frame, which a synced or archived record can put anywhere
    // in the 64-bit range: distances stop at its end instead of wrapping.
    const auto distanceTo = [&](std::int64_t frame) {
        // The smaller is taken from the larger, so a distance is never negative: with the anchor
        // at 100, frames 90 and 110 are both 10 away.
        return frame > *anchor ? Saturating::subtract(frame, *anchor)
                               : Saturating::subtract(*anchor, frame);
    };
    std::optional<std::int64_t> best;
    for (const auto frame : frames) {
        const auto distance = distanceTo(frame);
        const auto bestDistance = best ? distanceTo(*best) : 0;
        if (!best || distance < bestDistance || (distance == bestDistance && frame < *best))
            best = frame;
    }
    return best;
}

std::string ImpactBackfill::summary(std::int64_t found, std::int64_t stored,
                                    std::int64_t reconciled)
{
    std::string text = "Found " + counted(found, "strike", "strikes");
    // Found and stored apart: a strike the library refused was still heard.
    const bool allStored = stored >= found;
    if (!allStored)
        text += stored > 0   ? " but stored only " + std::to_string(stored)
                : found == 1 ? std::string(" but could not store it")
                             : std::string(" but could not store them");
    // For 3 found, 1 stored and 2 reconciled the whole reads "Found 3 strikes but stored only 1,
    // and reconciled 2 sessions."
    if (reconciled < 1)
        return text + ".";
    return text + (allStored ? " and reconciled " : ", and reconciled ") +
           counted(reconciled, "session", "sessions") + ".";
}

void ImpactBackfill::run(const std::vector<SwingRecord>& swings, MediaURL mediaURL,
                         std::function<void()> onFinish)
{
    // Neither this return nor the one for an empty selection calls `onFinish`, so a caller must
    // not wait for it after every call.
    if (isTaskRunning())
        return;
    std::vector<SwingRecord> selected;
    std::copy_if(swings.begin(), swings.end(), std::back_inserter(selected),
                 [](const SwingRecord& s) { return !s.impactDetectedFrame; });
    if (selected.empty())
        return;
    const auto total = static_cast<std::int64_t>(selected.size());
    setProgress(Progress{0, total});
    assign(lastSummary_, std::optional<std::string>(), &ImpactBackfill::lastSummaryChanged);

    // Shared ownership keeps the tally alive for both lambdas, whichever is released last.
    auto counts = std::make_shared<Counts>();
    startTask(
        [this, selected, mediaURL, counts, total, database = database_](TaskContext& task) {
            const Persistence::SessionRepository sessions(database);
            const Persistence::SwingRepository swingRepository(database);
            const Persistence::MarkerRepository markers(database);
            const auto media = [&](const std::string& path) {
                return mediaURL ? mediaURL(path) : std::nullopt;
            };

            // Strikes heard in each session's recording, when it is verified to be the source.
            std::set<std::string> sessionIDs;
            // A set, so that a recording shared by many swings is resolved and read once.
            for (const auto& swing : selected)
                sessionIDs.insert(swing.sessionID);
            std::map<std::string, std::vector<std::int64_t>> sessionStrikes;
            // A stop ends the search where it is: what a stopped search heard is not stored, nor
            // are sessions reconciled from what it stored before.
            for (const auto& id : sessionIDs) {
                task.throwIfCancelled();
                std::optional<SwingModel::SessionRecord> session;
                try {
                    session = sessions.fetch(id);
                } catch (const std::exception& error) {
                    // A failed read does not end the run: the session stays empty, is skipped
                    // here, and its swings fall back to their own clips.
                    counts->refused(counts->unread, error);
                }
                if (!session)
                    continue;
                // The id was collected from `selected`, so the search cannot miss and its result
                // is dereferenced unchecked. This swing stands for its session in the source check
                // and in the frame duration.
                const auto& first = *std::find_if(selected.begin(), selected.end(),
                                                  [&](const auto& s) { return s.sessionID == id; });
                std::vector<std::filesystem::path> candidates;
                for (const auto& candidate : SessionSource::candidates(*session))
                    candidates.push_back(candidate.url);
                // When the proxy path gives no file, the root folder is passed in its place.
                const auto resolution = ZuruvEri::SourceResolver::resolve(
                    candidates, media(first.proxyPath).value_or("/"),
                    SessionSource::expectation(*session, first), task.stopToken());
                // As frames of the session's swings, which one stored under an earlier rule may
                // count at another rate than the video's own.
                if (resolution.isOriginal())
                    sessionStrikes[id] =
                        strikeFrames(resolution.url, first.frameDuration, task.stopToken());
            }

            std::map<std::string, std::vector<std::int64_t>> offsets;
            for (std::int64_t k = 0; k < total; ++k) {
                task.throwIfCancelled();
                const auto& swing = selected[static_cast<std::size_t>(k)];
                std::optional<std::int64_t> anchor;
                try {
                    const auto all = markers.fetchAll(swing.id);
                    const auto impact = std::find_if(
                        all.begin(), all.end(), [](const auto& m) { return m.label == "Impact"; });
                    if (impact != all.end())
                        anchor = impact->frame;
                } catch (const std::exception& error) {
                    // The search goes on without an anchor, and this swing then adds no offset to
                    // its session.
                    counts->refused(counts->unread, error);
                }
                std::optional<std::int64_t> impact;
                if (const auto heard = sessionStrikes.find(swing.sessionID);
                    heard != sessionStrikes.end())
                    impact = AnalysisCore::ImpactDetection::impact(
                        {swing.sourceStartFrame, swing.sourceEndFrame}, heard->second, anchor);
                // Reached also when the recording was heard but gave no strike for this swing, not
                // only when there was no recording.
                if (!impact) {
                    if (const auto clip = media(swing.proxyPath))
                        impact = strikeInClip(swing, *clip, anchor, task.stopToken());
                }
                if (impact) {
                    std::optional<SwingRecord> stored;
                    try {
                        // Only the impact changes, on the row as it is now; a swing deleted
                        // meanwhile stays deleted.
                        stored = swingRepository.update(swing.id, [&](SwingRecord& current) {
                            current.impactDetectedFrame = impact;
                        });
                        // An empty result means there was no row to change: the strike is then
                        // neither counted nor used for an offset.
                        if (stored)
                            ++counts->found;
                    } catch (const std::exception& error) {
                        // Found all the same: the summary says what was heard, the refusal
                        // what could not be kept.
                        ++counts->found;
                        counts->refused(counts->strikesNotStored, error);
                        counts->heardNotStored.insert(swing.id);
                    }
                    // The offset is marker minus strike: a marker at 120 and a strike at 117 give
                    // 3, so a positive one means the marker lies after the sound. Only a stored
                    // strike with a marker to compare takes part.
                    if (stored && anchor)
                        offsets[swing.sessionID].push_back(Saturating::subtract(*anchor, *impact));
                }
                // Posted for each swing, with or without a strike. The count is captured by value
                // because `k` has moved on by the time the update may run.
                task.post([this, done = k + 1, total] { setProgress(Progress{done, total}); });
            }

            // A stop that came during the last swing is noticed here, before any session's markers
            // are moved.
            task.throwIfCancelled();
            for (const auto& [id, sessionOffsets] : offsets) {
                std::optional<SwingModel::SessionRecord> session;
                try {
                    // Read afresh, since the session may have been given an offset while the sound
                    // was being read.
                    session = sessions.fetch(id);
                } catch (const std::exception& error) {
                    counts->refused(counts->sessionsNotMoved, error);
                }
                // Tests whether an offset is present, not its value, so a stored offset of 0 also
                // keeps the session as it is.
                if (!session || session->impactOffsetFrames)
                    continue;
                const auto consensus =
                    AnalysisCore::ImpactDetection::consensusOffset(sessionOffsets);
                if (!consensus)
                    continue;
                try {
                    Persistence::ImpactOffsetRepository(database).apply(*consensus, id, true);
                    ++counts->reconciled;
                } catch (const std::exception& error) {
                    // The other sessions are still tried after one fails.
                    counts->refused(counts->sessionsNotMoved, error);
                }
            }
        },
        [this, counts, selected, onFinish](bool) {
            setProgress(std::nullopt);
            // Old entries go only for the swings searched now: with A and B held, a search of B
            // and C in which only C is refused leaves A and C.
            for (const auto& swing : selected)
                heardNotStored_.erase(swing.id);
            heardNotStored_.merge(counts->heardNotStored);
            // Refused strikes were counted as found too, so 3 found and 2 refused give 1 stored.
            assign(lastSummary_,
                   std::optional(summary(counts->found, counts->found - counts->strikesNotStored,
                                         counts->reconciled)),
                   &ImpactBackfill::lastSummaryChanged);
            // A run without failures leaves an earlier message standing until it is cleared.
            if (auto failure = refusal(*counts))
                assign(errorMessage_, std::move(failure), &ImpactBackfill::errorMessageChanged);
            // Called last, so that it sees the new summary and no progress.
            if (onFinish)
                onFinish();
        });
}

void ImpactBackfill::setProgress(std::optional<Progress> progress)
{
    progress_ = progress;
    emit progressChanged();
}

} // namespace App
