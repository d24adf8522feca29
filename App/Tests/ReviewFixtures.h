#pragma once

// A real library in a temporary folder with the records a review works on, and pose tracks made
// from the synthetic swing of the analysis tests.

#include "LibraryFixtures.h"
#include "MediaFixtures.h"
#include "SwingFixture.h"
#include "VelloranBuildPaths.h"

#include "App/AppEnvironment.h"

#include "Persistence/MarkerRepository.h"
#include "Persistence/PoseRepository.h"
#include "Persistence/SessionRepository.h"
#include "Persistence/SwingRepository.h"
#include "ZuruvEri/PoseDetector.h"

#include <cmath>
#include <numbers>

namespace ReviewFixtures {

using PersistenceTest::makeMarker;
using PersistenceTest::makeSession;
using PersistenceTest::makeSwing;

/// An open library (an `AppEnvironment`) in a temporary folder, with its repositories.
struct Library {
    MediaFixtures::TempFolder folder;
    App::AppEnvironment environment{folder / "Library"};
    const Persistence::LibraryDatabase& database = environment.database();
    Persistence::SessionRepository sessions{database};
    Persistence::SwingRepository swings{database};
    Persistence::MarkerRepository markers{database};
    Persistence::PoseRepository poses{database};

    /// A stored session and its stored swing.
    SwingModel::SwingRecord addSwing(const std::string& swingID,
                                     const std::string& sessionID = "S1", std::int64_t ordinal = 0)
    {
        if (!sessions.fetch(sessionID))
            sessions.save(makeSession(sessionID));
        auto swing = makeSwing(swingID, sessionID, ordinal);
        swings.save(swing);
        return *swings.fetch(swingID);
    }

    /// A stored swing of `frames` frames whose proxy is the sliding photograph of a footballer
    /// (480 by 300), made with the ffmpeg tool.
    SwingModel::SwingRecord addFilmedSwing(const std::string& swingID, int frames,
                                           const std::string& sessionID = "S1",
                                           std::int64_t ordinal = 0)
    {
        if (!sessions.fetch(sessionID))
            sessions.save(makeSession(sessionID));
        auto swing = makeSwing(swingID, sessionID, ordinal);
        swing.sourceStartFrame = 1000 * ordinal;
        swing.sourceEndFrame = swing.sourceStartFrame + frames - 1;
        swing.frameDuration = *SwingModel::FrameDuration::make(1, 30);
        swing.displaySize = *SwingModel::DisplaySize::make(480, 300);
        swing.preferredTransform = {1, 0, 0, 1, 0, 0};
        const auto proxy = environment.libraryRoot() / swing.proxyPath;
        std::filesystem::create_directories(proxy.parent_path());
        MediaFixtures::ffmpeg(
            "-loop 1 -i " +
                MediaFixtures::quoted(std::string(VELLORAN_TEST_DATA_DIR) + "/opencv/messi5.jpg") +
                " -vf crop=480:300:20+2*n:10+n -frames:v " + std::to_string(frames) +
                " -r 30 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -f mov",
            proxy);
        swings.save(swing);
        return *swings.fetch(swingID);
    }

    void execute(const std::string& sql)
    {
        database.writer().write([&](Persistence::Connection& c) { c.execute(sql); });
    }
    /// Makes every write of one kind to a table fail with "refused".
    void refuse(const std::string& table, const std::string& operation)
    {
        execute("CREATE TRIGGER refuse_" + operation + "_" + table + " BEFORE " + operation +
                " ON " + table + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    std::int64_t revisionOf(const std::string& swingID)
    {
        return *database.writer().read([&](Persistence::Connection& c) {
            return c.fetchInt64("SELECT revision_counter FROM swing WHERE id = ?", {swingID});
        });
    }
};

/// The synthetic right-handed swing (address 60, top 240, impact 300 of 421 frames) as the
/// current detector would have stored it for `swingID`.
inline SwingModel::PoseTrack swingTrack(const std::string& swingID, bool leftHanded = false)
{
    auto track = SwingFixture::track(leftHanded);
    track.swingID = swingID;
    track.modelIdentifier = ZuruvEri::PoseDetector::modelIdentifier;
    return track;
}

/// Holds the shoulders still and puts the hips straight below them on every frame, the spine
/// tilted by `degrees` on the frames in [first, last] and upright elsewhere; the torso keeps
/// its length.
inline void tiltSpine(SwingModel::PoseTrack& track, double degrees, std::int64_t first,
                      std::int64_t last)
{
    using SwingModel::PoseJointName;
    for (auto& frame : track.frames) {
        auto& joints = frame.joints;
        const bool tilted = frame.frame >= first && frame.frame <= last;
        const double dx = tilted ? 0.2 * std::tan(degrees * std::numbers::pi / 180) : 0;
        joints[PoseJointName::leftShoulder] = {{0.55, 0.40}, 0.9};
        joints[PoseJointName::rightShoulder] = {{0.45, 0.40}, 0.9};
        joints[PoseJointName::leftHip] = {{0.54 + dx, 0.60}, 0.9};
        joints[PoseJointName::rightHip] = {{0.46 + dx, 0.60}, 0.9};
    }
}

} // namespace ReviewFixtures
