#pragma once

#include "AnalysisCore/ShotAttribution.h"
#include "SwingModel/Records.h"
#include "SwingModel/ShotData.h"
#include "SwingModel/SimProfile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace App {

/// Reads the launch-monitor numbers of swings of one session off the video: for each swing it
/// decides where its numbers are on screen (early in the next swing's clip, or in the session's
/// recording after the last swing), reads the profile's fields on a few frames there and votes
/// one value per field. It saves nothing; its callers store the results.
namespace ShotDataReader {

/// Told how many swings have been handled: the index of each swing before it is read, then
/// the number of swings asked for. Called on the reader's own thread, in order; a coordinator
/// hops to the GUI thread itself.
using Progress = std::function<void(std::int64_t done)>;

/// The swing as the attribution of its numbers sees it.
AnalysisCore::ShotAttribution::SwingSummary summary(const SwingModel::SwingRecord& swing);

/// Frames read per swing.
inline constexpr std::int64_t sampleCount = 5;

/// What a read gives a swing whose shot data was `atStart` when the read began, written into
/// the shot data as stored `now`. The corrections stored now stand in front; a field whose
/// readings changed while the read ran (a correction typed, changed or cleared meanwhile) stays
/// as stored now; every other field takes the `fresh` readings, and the rest of the shot data
/// (its source and attribution) is the read's.
SwingModel::ShotData merged(const std::optional<SwingModel::ShotData>& atStart,
                            const std::optional<SwingModel::ShotData>& now,
                            SwingModel::ShotData fresh);

/// The shot data of each swing of `swings` that fits the profile's shape and is among
/// `sessionSwings`, paired with the swing exactly as passed, in the order of `swings`.
/// `sessionSwings` are all the living swings of the session: the next swing is sought among
/// them and their proxies (under `libraryRoot`) are read. Only what was read: the caller writes
/// it into the row as stored then, through `merged` with the swing as passed, so the user's
/// corrections stay in every outcome. Never throws; a stop requested before a swing ends the
/// walk with the pairs made so far. A heavy media job: run it on a worker thread, never on the
/// GUI thread.
std::vector<std::pair<SwingModel::SwingRecord, SwingModel::ShotData>>
read(const std::vector<SwingModel::SwingRecord>& swings,
     const std::vector<SwingModel::SwingRecord>& sessionSwings,
     const SwingModel::SimProfile& profile, const SwingModel::SessionRecord& session,
     const std::filesystem::path& libraryRoot, const Progress& onProgress = {},
     std::stop_token stop = {});

} // namespace ShotDataReader
} // namespace App
