/*
 * Stores, reads and retires the pose tracks of swings in `pose_track`. Both saves encode the
 * frames first and then go through `storeTrack` in one write, which retires the living track and
 * inserts the new one, or does nothing when the same track is already living. `fetch` reads the
 * newest living track, and `softDelete` uses the same retiring statement as a save.
 */
#include "Persistence/PoseRepository.h"

#include "Persistence/JSONCoding.h"
#include "Persistence/Timestamp.h"
#include "SwingModel/Uuid.h"

namespace Persistence {

namespace {
// Takes the time twice and then the swing's id. Tracks retired earlier are not matched and keep
// their times.
constexpr const char* retireLiving = "UPDATE pose_track SET deleted_at = ?, updated_at = ?\n"
                                     "WHERE swing_id = ? AND deleted_at IS NULL";
} // namespace

namespace {

/// Stores the track as its swing's one living track; whether it stored. The very track living
/// already (its only living one, the same model, count and frames) is kept as it is: a second
/// detection of the same frames is no new track.
bool storeTrack(Connection& c, const SwingModel::PoseTrack& track, const std::string& frames,
                const std::string& now)
{
    // `IS` treats two NULLs as equal, where `=` would give NULL. With no living track the count is
    // 0 and the test fails; with two it fails as well, so the save goes on and leaves one.
    if (c.fetchInt64("SELECT COUNT(*) = 1 AND MAX(model_identifier IS ? AND "
                     "detected_frame_count IS ? AND frames_json IS ?) FROM pose_track WHERE "
                     "deleted_at IS NULL AND swing_id = ?",
                     {track.modelIdentifier, track.detectedFrameCount, frames, track.swingID})
            .value_or(0) == 1)
        return false;
    // Must come before the INSERT, or it would retire the new track along with the old.
    c.execute(retireLiving, {now, now, track.swingID});
    c.execute("INSERT INTO pose_track (id, created_at, updated_at, deleted_at, swing_id, "
              "model_identifier, detected_frame_count, frames_json) VALUES (?, ?, ?, NULL, ?, "
              "?, ?, ?)",
              {SwingModel::Uuid::random(), now, now, track.swingID, track.modelIdentifier,
               track.detectedFrameCount, frames});
    return true;
}

} // namespace

void PoseRepository::save(const SwingModel::PoseTrack& track) const
{
    // Encoded outside the write, so frames without a JSON form throw before the earlier track is
    // touched.
    auto frames = JSONCoding::encode(track.frames);
    auto now = Timestamp::now();
    database_.writer().write([&](Connection& c) { storeTrack(c, track, frames, now); });
}

bool PoseRepository::saveIfSwingLiving(const SwingModel::PoseTrack& track) const
{
    auto frames = JSONCoding::encode(track.frames);
    auto now = Timestamp::now();
    return database_.writer().write([&](Connection& c) {
        // Asked inside the write that stores, so the swing cannot be deleted between the check and
        // the insert.
        if (!c.fetchInt64("SELECT 1 FROM swing WHERE id = ? AND deleted_at IS NULL",
                          {track.swingID}))
            return false;
        return storeTrack(c, track, frames, now);
    });
}

std::optional<SwingModel::PoseTrack>
PoseRepository::fetch(const std::string& swingID, const std::optional<std::string>& trusting) const
{
    return database_.writer().read([&](Connection& c) -> std::optional<SwingModel::PoseTrack> {
        // Ordering by `created_at` settles which track counts should a swing have more than one
        // living.
        auto statement = c.prepare(
            "SELECT swing_id, model_identifier, detected_frame_count, frames_json FROM pose_track "
            "WHERE deleted_at IS NULL AND swing_id = ? ORDER BY created_at DESC LIMIT 1");
        statement.bind({swingID});
        if (!statement.step())
            return std::nullopt;
        auto row = statement.row();
        auto model = row.text("model_identifier");
        // Only the newest living track counts: an older one of the trusted model is stale.
        if (trusting && *trusting != model)
            return std::nullopt;
        auto frames =
            JSONCoding::decodeColumn<std::vector<SwingModel::PoseFrame>>(row.text("frames_json"));
        // Does not fall back to an older track when the newest one's frames cannot be decoded.
        if (!frames)
            return std::nullopt;
        return SwingModel::PoseTrack{row.text("swing_id"), std::move(*frames), model,
                                     row.int64("detected_frame_count")};
    });
}

void PoseRepository::softDelete(const std::string& swingID) const
{
    database_.writer().write([&](Connection& c) { softDelete(c, swingID); });
}

// Being static, it needs only the caller's connection. Each call takes its own time, so the stamp
// may differ from the one the caller puts on other rows.
void PoseRepository::softDelete(Connection& c, const std::string& swingID)
{
    const auto now = Timestamp::now();
    c.execute(retireLiving, {now, now, swingID});
}

// Has no filter on `deleted_at` and hands the frames over as undecoded text, so damaged ones reach
// the callback too. The callback runs while the query is still being stepped.
void PoseRepository::forEachStored(
    Connection& c, const std::function<void(const SwingModel::RowCheck::StoredPoseTrack&)>& each)
{
    c.forEachRow("SELECT id, swing_id, model_identifier, detected_frame_count, frames_json, "
                 "created_at, updated_at, deleted_at FROM pose_track",
                 {}, [&](const Row& row) {
                     each({row.text("id"), row.text("swing_id"), row.text("model_identifier"),
                           row.int64("detected_frame_count"), row.text("frames_json"),
                           row.text("created_at"), row.text("updated_at"),
                           row.optionalText("deleted_at")});
                 });
}

} // namespace Persistence
