/*
 * Finds the video frames in which each swing's launch-monitor numbers should show, and reads them.
 * `read` asks `ShotAttribution` for a swing whose clip shows them; when there is no successor it
 * looks in the session's recording through `placeInSource`. The frames are cut to the video's
 * length, read by `PanelReader` and built into readings in profile order. A swing with no place or
 * a failed read still gets a result with an attribution, while a stop ends the loop and keeps the
 * pairs made so far. `merged` is the separate step that combines a result with the stored row.
 */
#include "App/ShotDataReader.h"

#include "App/LibraryPaths.h"
#include "App/SessionSource.h"

#include "AnalysisCore/ShotAttribution.h"
#include "AnalysisCore/ShotReadingBuilder.h"
#include "ZuruvEri/PanelReader.h"
#include "ZuruvEri/SourceFingerprinter.h"
#include "ZuruvEri/SourceResolver.h"

#include "SwingModel/Cancellation.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace App::ShotDataReader {

using SwingModel::ShotData;
using SwingModel::ShotReading;
using SwingModel::SwingRecord;
using Reason = ShotData::Attribution::Reason;

namespace {

// Shared by `source` and `sourceFrames`, so a swing's clip and the session's recording are
// searched under the same limits.
const AnalysisCore::ShotAttribution::Settings settings{
    .settleSeconds = 12, .requiredAddressSeconds = 1, .maximumGapSeconds = 120};

/// Where a swing's numbers are to be read.
struct Place {
    std::filesystem::path video;
    std::vector<std::int64_t> frames;
    ShotData::Attribution attribution;
    std::optional<std::string> sourceSwingID;
    /// How many frames the video holds; frames past it are never asked for.
    std::optional<std::int64_t> frameCount;
};

// An empty result is still a result: once merged, it drops stored readings that were neither
// corrected nor changed during the read. A swing left out of the pairs keeps its row as it is.
ShotData withoutReadings(const ShotData::Attribution& attribution)
{
    return {{}, std::nullopt, std::nullopt, attribution};
}

/// The readings of one field.
std::vector<ShotReading> readingsOf(const std::optional<ShotData>& data, const std::string& fieldID)
{
    std::vector<ShotReading> readings;
    if (data)
        for (const auto& reading : data->readings)
            if (reading.fieldID == fieldID)
                readings.push_back(reading);
    return readings;
}

/// The session's recording after the last swing, when it is found and is the same video.
std::optional<Place> placeInSource(const SwingRecord& swing,
                                   const AnalysisCore::ShotAttribution::SwingSummary& summary,
                                   const SwingModel::SessionRecord& session,
                                   const std::filesystem::path& fallbackProxy, std::stop_token stop)
{
    std::vector<std::filesystem::path> candidates;
    for (const auto& candidate : SessionSource::candidates(session))
        candidates.push_back(candidate.url);
    const auto resolution = ZuruvEri::SourceResolver::resolve(
        candidates, fallbackProxy, SessionSource::expectation(session, swing), stop);
    // The fallback handed in is the swing's own clip, not the recording that runs on after it, so
    // falling back to it counts as not found.
    if (!resolution.isOriginal())
        return std::nullopt;
    auto frames = AnalysisCore::ShotAttribution::sourceFrames(summary, swing.frameDuration,
                                                              sampleCount, settings);
    if (!frames || frames->empty())
        return std::nullopt;
    std::optional<std::int64_t> frameCount;
    if (const auto fingerprint =
            ZuruvEri::SourceFingerprinter::fingerprint(resolution.url, std::move(stop))) {
        // Counted in the swing's frames, which a session stored under an earlier rule may
        // count at another rate than the video's own.
        const auto& own = fingerprint->frameDuration;
        const auto& swings = swing.frameDuration;
        // Frames times frame duration gives the video's length, which is divided by the swing's
        // frame duration. 1000 frames of 1/30 s are 1000 * 1 * 60 / (30 * 1) = 2000 frames of 1/60
        // s; a remainder rounds down. The 128-bit products leave room that 64 bits might not.
        frameCount = static_cast<std::int64_t>(
            static_cast<__int128>(fingerprint->frameCount) * own.value() * swings.timescale() /
            (static_cast<__int128>(own.timescale()) * swings.value()));
    }
    return Place{resolution.url, std::move(*frames), ShotData::Attribution::fromSource(),
                 std::nullopt, frameCount};
}

/// Keeps the frames the video holds.
void clampToVideo(Place& place)
{
    // Without a known length the frames stay as they are. With a count of 300, frames 290, 299 and
    // 300 become 290 and 299; the list can end up empty, which the caller must check.
    if (!place.frameCount)
        return;
    const auto count = *place.frameCount;
    std::erase_if(place.frames, [count](std::int64_t f) { return f < 0 || f >= count; });
}

} // namespace

AnalysisCore::ShotAttribution::SwingSummary summary(const SwingRecord& swing)
{
    return {swing.id, swing.sourceStartFrame, swing.sourceEndFrame, swing.impactDetectedFrame,
            swing.impactSoundsLikeContact};
}

ShotData merged(const std::optional<ShotData>& atStart, const std::optional<ShotData>& now,
                ShotData fresh)
{
    std::vector<ShotReading> readings;
    std::set<std::string> decided;
    // Corrected readings go in first and settle their field, so neither the read nor the
    // comparison with the start can replace them.
    if (now)
        for (const auto& reading : now->readings)
            if (reading.state == ShotReading::State::corrected) {
                readings.push_back(reading);
                decided.insert(reading.fieldID);
            }
    const auto changedMeanwhile = [&](const std::string& fieldID) {
        return readingsOf(atStart, fieldID) != readingsOf(now, fieldID);
    };
    const auto keepStored = [&](const std::string& fieldID) {
        for (auto& reading : readingsOf(now, fieldID))
            readings.push_back(std::move(reading));
    };
    for (auto& reading : fresh.readings) {
        // `insert` checks and claims the field in one step, so a second fresh reading of the same
        // field is dropped too.
        if (!decided.insert(reading.fieldID).second)
            continue;
        // A field cleared during the read also counts as changed: `now` has no reading to keep and
        // the fresh one is dropped, so the field stays empty.
        if (changedMeanwhile(reading.fieldID))
            keepStored(reading.fieldID);
        else
            readings.push_back(std::move(reading));
    }
    // A field the read found nothing for keeps what was stored in it meanwhile.
    if (now)
        for (const auto& reading : now->readings)
            if (!decided.contains(reading.fieldID) && changedMeanwhile(reading.fieldID)) {
                decided.insert(reading.fieldID);
                keepStored(reading.fieldID);
            }
    // Only the readings are merged; the source swing, frame and attribution come from the read. A
    // stored field that was not read, corrected or changed is gone from the result.
    fresh.readings = std::move(readings);
    return fresh;
}

std::vector<std::pair<SwingRecord, ShotData>>
read(const std::vector<SwingRecord>& swings, const std::vector<SwingRecord>& sessionSwings,
     const SwingModel::SimProfile& profile, const SwingModel::SessionRecord& session,
     const std::filesystem::path& libraryRoot, const Progress& onProgress, std::stop_token stop)
{
    const auto report = [&](std::int64_t done) {
        if (onProgress)
            onProgress(done);
    };

    std::map<std::string, std::filesystem::path> proxies;
    std::map<std::string, std::int64_t> clipFrames;
    std::vector<AnalysisCore::ShotAttribution::SwingSummary> summaries;
    for (const auto& swing : sessionSwings) {
        if (const auto proxy = LibraryPaths::mediaFile(libraryRoot, swing.proxyPath))
            proxies[swing.id] = *proxy;
        else
            proxies.erase(swing.id);
        clipFrames[swing.id] = swing.frameCount();
        summaries.push_back(summary(swing));
    }
    std::vector<ZuruvEri::PanelReader::Field> fields;
    for (const auto& field : profile.fields)
        fields.push_back(
            {field.id, field.rect, AnalysisCore::ShotReadingBuilder::kind(field.kind)});

    std::vector<std::pair<SwingRecord, ShotData>> pairs;
    for (std::size_t i = 0; i < swings.size(); ++i) {
        if (stop.stop_requested())
            break;
        // Reported before the swing is handled, so the number counts those already behind it:
        // three swings give 0, 1, 2, and then 3 after the loop.
        report(static_cast<std::int64_t>(i));
        const auto& swing = swings[i];
        // No pair is made for a swing the profile's layout does not fit, so its stored numbers are
        // left alone instead of being emptied.
        if (!profile.fits(swing.displaySize))
            continue;
        const auto own = std::find_if(summaries.begin(), summaries.end(),
                                      [&](const auto& s) { return s.id == swing.id; });
        if (own == summaries.end())
            continue;

        const auto source = AnalysisCore::ShotAttribution::source(
            *own, summaries, swing.frameDuration, sampleCount, settings);
        std::optional<Place> place;
        auto attribution = source.attribution;
        const auto nextProxy = proxies.find(source.swingID);
        if (!source.frames.empty() && nextProxy != proxies.end()) {
            place = Place{nextProxy->second, source.frames, source.attribution, source.swingID,
                          clipFrames[source.swingID]};
        } else if (source.attribution.noneReason() == Reason::noSuccessor) {
            if (!own->impactDetectedFrame) {
                // Without a strike (a recording without sound) nothing says when the screen
                // settled, found recording or not.
                attribution = ShotData::Attribution::none(Reason::noImpactKnown);
            } else {
                const auto ownProxy = proxies.find(swing.id);
                try {
                    // `placeInSource` needs a fallback path even when the swing has no clip file;
                    // "/" fills that place.
                    place = placeInSource(swing, *own, session,
                                          ownProxy != proxies.end() ? ownProxy->second
                                                                    : std::filesystem::path("/"),
                                          stop);
                } catch (const SwingModel::CancellationError&) {
                    // Stopped while the recording was looked for: nothing is claimed for it.
                    break;
                }
                if (!place)
                    attribution = ShotData::Attribution::none(Reason::sourceUnavailable);
            }
        }
        if (!place || place->frames.empty()) {
            // A place can be missing without a reason in `attribution`, for instance when the
            // swing it points to has no clip file; `noSuccessor` is then recorded.
            const auto reason = attribution.noneReason().value_or(Reason::noSuccessor);
            pairs.emplace_back(swing, withoutReadings(ShotData::Attribution::none(reason)));
            continue;
        }

        // The screen's numbers may be due after the video ends (a recording stopped soon
        // after the last strike): then there is nothing to read, which is not an unreadable
        // screen.
        clampToVideo(*place);
        if (place->frames.empty()) {
            pairs.emplace_back(swing,
                               withoutReadings(ShotData::Attribution::none(Reason::notSettledYet)));
            continue;
        }

        std::vector<ZuruvEri::PanelReading> panel;
        try {
            panel = ZuruvEri::PanelReader::read(place->video, place->frames, fields,
                                                swing.frameDuration, stop);
        } catch (const SwingModel::CancellationError&) {
            // Stopped halfway through: nothing was read, so nothing is claimed for this swing.
            break;
        } catch (const std::exception&) {
            // A failure other than a stop keeps the place's attribution, so the row still tells
            // where the numbers were looked for although it holds none.
            pairs.emplace_back(swing, withoutReadings(place->attribution));
            continue;
        }
        // `all_of` is true for an empty list, so the first test keeps an empty panel from passing
        // as undecoded. One field with strings is enough to go on.
        const bool nothingDecoded =
            !panel.empty() && std::all_of(panel.begin(), panel.end(), [](const auto& reading) {
                return reading.rawStrings.empty();
            });
        if (nothingDecoded) {
            pairs.emplace_back(swing,
                               withoutReadings(ShotData::Attribution::none(Reason::notSettledYet)));
            continue;
        }

        std::vector<ShotReading> readings;
        for (const auto& field : profile.fields) {
            const auto read = std::find_if(panel.begin(), panel.end(),
                                           [&](const auto& r) { return r.fieldID == field.id; });
            if (read == panel.end())
                continue;
            readings.push_back(AnalysisCore::ShotReadingBuilder::reading(
                field.id, field.name, field.unit,
                AnalysisCore::ShotReadingBuilder::kind(field.kind), field.rect, read->rawStrings,
                read->confidences));
        }
        // `front()` is valid because empty lists were dealt with above; it is the first frame left
        // after the clamp. The swing ID is empty when the session's recording was read.
        pairs.emplace_back(swing, ShotData{std::move(readings), place->sourceSwingID,
                                           place->frames.front(), place->attribution});
    }
    // Also reached after a stop, so the last report is the full count even when fewer pairs were
    // made.
    report(static_cast<std::int64_t>(swings.size()));
    return pairs;
}

} // namespace App::ShotDataReader
