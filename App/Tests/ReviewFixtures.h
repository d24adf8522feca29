#pragma once

// A real library in a temporary folder with the records a review works on, and pose tracks made
// from the synthetic swing of the analysis tests.

#include "LibraryFixtures.h"
#include "SwingFixture.h"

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

struct Library : PersistenceTest::TestLibrary {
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
