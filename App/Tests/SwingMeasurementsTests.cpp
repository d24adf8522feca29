/*
 * Checks the tempo and posture figures computed from a swing's stored pose track and its impact
 * marker. Each test saves both to a library and then asks either measure(), which returns a result
 * even when parts are missing, or of(), which returns nullopt when there is nothing to show.
 */
#include "App/SwingMeasurements.h"

#include "ReviewFixtures.h"

#include <gtest/gtest.h>

using namespace App;
using namespace ReviewFixtures;

TEST(SwingMeasurements, MeasuresTempoFromTheTrustedTrackAndTheImpactMarker)
{
    Library library;
    auto swing = library.addSwing("A");
    library.poses.save(swingTrack("A"));
    library.markers.save(makeMarker("M1", "A", 300));

    auto measurement = SwingMeasurements::measure(library.database, "A", swing.frameDuration);
    // Backswing 240 - 60 = 180 frames, downswing 300 - 240 = 60 frames, and 180 / 60 = 3.
    ASSERT_TRUE(measurement.tempo);
    // Address 60, top 240, impact 300: three to one.
    EXPECT_NEAR(measurement.tempo->ratio, 3.0, 0.25);
    EXPECT_EQ(measurement.impactFrame, 300);
}

TEST(SwingMeasurements, NothingWithoutTrustedTrackOrImpact)
{
    Library library;
    auto noMarker = library.addSwing("A");
    library.poses.save(swingTrack("A"));
    // Swing "A" has a usable track, but a marker with this label does not count as the impact.
    library.markers.save(makeMarker("M1", "A", 200, "Marker 1"));

    auto olderModel = library.addSwing("B");
    auto track = swingTrack("B");
    // Swing "B" has its impact marker, but a track from another model is treated as no track at
    // all.
    track.modelIdentifier = "an.older.detector.1";
    library.poses.save(track);
    library.markers.save(makeMarker("M2", "B", 300));

    EXPECT_EQ(SwingMeasurements::of(noMarker, library.database), std::nullopt);
    EXPECT_EQ(SwingMeasurements::of(olderModel, library.database), std::nullopt);
    auto measured = SwingMeasurements::measure(library.database, "B", olderModel.frameDuration);
    EXPECT_FALSE(measured.hasTrack);
}

TEST(SwingMeasurements, PostureLostIsTheSpineTiltGivenUpFromAddressToImpact)
{
    struct Case {
        double tiltAtImpact;
        bool hipsAtImpact;
        double lost;
    };
    // Loss is the size of the tilt at address less its size at impact, so a spine that ends up
    // more tilted gives a negative number.
    const Case cases[] = {
        {1.5, true, -1.5},
        {-2.0, true, -2.0}, // the tilt's direction does not matter, only its size
        {0.6, true, 0},     // under a degree is no change, exactly 0
        {5, false, 0},      // no spine at impact: nothing lost rather than unknown
    };
    for (const auto& c : cases) {
        Library library;
        auto swing = library.addSwing("A");
        auto track = swingTrack("A");
        // Covers the impact frame 300 and one neighbour on each side; the hip is erased over the
        // same three frames. With the hip present, a tilt of 5 would count as a change, so the 0
        // comes from the missing spine.
        tiltSpine(track, c.tiltAtImpact, 299, 301);
        if (!c.hipsAtImpact)
            for (auto& frame : track.frames)
                if (frame.frame >= 299 && frame.frame <= 301)
                    frame.joints.erase(SwingModel::PoseJointName::leftHip);
        library.poses.save(track);
        library.markers.save(makeMarker("M1", "A", 300));

        auto measured = SwingMeasurements::of(swing, library.environment);
        ASSERT_TRUE(measured) << c.tiltAtImpact;
        ASSERT_TRUE(measured->postureLost) << c.tiltAtImpact;
        EXPECT_NEAR(*measured->postureLost, c.lost, 1e-9) << c.tiltAtImpact;
        // Tempo does not depend on the spine, so it is there even when the hip is missing.
        EXPECT_TRUE(measured->tempoRatio);
    }
}
