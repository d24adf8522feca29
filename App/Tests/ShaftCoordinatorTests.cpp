#include "App/ShaftCoordinator.h"

#include "Persistence/ShaftPlacementRepository.h"

#include "ReviewFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace App;
using namespace ReviewFixtures;
using SwingModel::ShaftPlacement;

namespace {

const std::string noTracking =
    "This swing has no body tracking, so the grip is not known on the frames between.";
const std::string tooFew = "Draw the club on at least two frames first. One placement fixes a "
                           "position and says nothing about how it turns.";

ShaftPlacement drawn(std::int64_t frame, double angle = 0)
{
    return {frame, {0.5, 0.5}, {0.5 + 0.2 * std::cos(angle), 0.5 + 0.2 * std::sin(angle)}, false};
}

/// A swing of 10 frames whose wrists are seen on every frame but frame 7.
struct ShaftTest : ::testing::Test {
    Library library;
    SwingModel::SwingRecord swing = [this] {
        auto s = library.addSwing("A");
        s.sourceStartFrame = 0;
        s.sourceEndFrame = 9;
        library.swings.save(s);
        return s;
    }();
    SwingModel::PoseTrack track = [] {
        SwingModel::PoseTrack t;
        t.swingID = "A";
        t.modelIdentifier = ZuruvEri::PoseDetector::modelIdentifier;
        for (std::int64_t f = 0; f < 10; ++f) {
            SwingModel::PoseFrame frame;
            frame.frame = f;
            const double confidence = f == 7 ? 0.3 : 0.9;
            frame.joints[SwingModel::PoseJointName::leftWrist] = {{0.40 + 0.01 * f, 0.6},
                                                                  confidence};
            frame.joints[SwingModel::PoseJointName::rightWrist] = {{0.42 + 0.01 * f, 0.6}, 0.9};
            t.frames.push_back(frame);
            ++t.detectedFrameCount;
        }
        return t;
    }();
    ShaftCoordinator shaft{library.environment};
    Persistence::ShaftPlacementRepository placements{library.database};

    std::vector<std::int64_t> frames(bool suggested)
    {
        std::vector<std::int64_t> out;
        for (const auto& p : shaft.placements())
            if (p.isSuggested == suggested)
                out.push_back(p.frame);
        return out;
    }
};

} // namespace

TEST_F(ShaftTest, FillSuggestsEveryConfidentFrameButTheDrawnOnes)
{
    shaft.load("A");
    shaft.place(drawn(2, 0.3));
    shaft.place(drawn(5, 0.9));
    shaft.fillBetweenPlacements(swing, track, AnalysisCore::Handedness::right);
    EXPECT_EQ(shaft.errorMessage(), std::nullopt);
    EXPECT_EQ(frames(false), (std::vector<std::int64_t>{2, 5}));
    // Before the first and after the last drawn frame too; frame 7's wrist is not trusted.
    EXPECT_EQ(frames(true), (std::vector<std::int64_t>{0, 1, 3, 4, 6, 8, 9}));
    for (const auto& p : shaft.placements()) {
        if (p.isSuggested) {
            EXPECT_DOUBLE_EQ(p.grip.x, 0.41 + 0.01 * static_cast<double>(p.frame));
        }
    }

    // Filling again re-derives the same suggestions instead of adding more.
    const auto first = shaft.placements();
    shaft.fillBetweenPlacements(swing, track, AnalysisCore::Handedness::right);
    EXPECT_EQ(shaft.placements(), first);
}

TEST_F(ShaftTest, DrawingOverASuggestionMakesItTheUsers)
{
    shaft.load("A");
    shaft.place(drawn(2));
    shaft.place(drawn(5));
    shaft.fillBetweenPlacements(swing, track, AnalysisCore::Handedness::right);
    shaft.place(drawn(4, 1.2));
    shaft.confirm(8);
    shaft.fillBetweenPlacements(swing, track, AnalysisCore::Handedness::right);
    EXPECT_EQ(frames(false), (std::vector<std::int64_t>{2, 4, 5, 8}));
    EXPECT_EQ(shaft.placements()[4], drawn(4, 1.2));

    shaft.clearSuggestions();
    EXPECT_EQ(frames(true), std::vector<std::int64_t>{});
    EXPECT_EQ(frames(false), (std::vector<std::int64_t>{2, 4, 5, 8}));
    shaft.remove(4);
    shaft.remove(6); // nothing there: no error
    EXPECT_EQ(frames(false), (std::vector<std::int64_t>{2, 5, 8}));
    const auto before = shaft.placements();
    shaft.confirm(3); // no placement on that frame
    EXPECT_EQ(shaft.placements(), before);
    EXPECT_EQ(shaft.errorMessage(), std::nullopt);
}

TEST_F(ShaftTest, FillRefusesWithoutTrackingOrTwoDrawnFrames)
{
    shaft.load("A");
    shaft.fillBetweenPlacements(swing, std::nullopt, AnalysisCore::Handedness::right);
    EXPECT_EQ(shaft.errorMessage(), noTracking);

    shaft.place(drawn(2));
    shaft.fillBetweenPlacements(swing, track, AnalysisCore::Handedness::right);
    EXPECT_EQ(shaft.errorMessage(), tooFew);
    EXPECT_EQ(shaft.placements().size(), 1u);

    // Suggestions never count as drawn frames.
    Persistence::ShaftPlacementRepository(library.database)
        .save({6, {0.1, 0.1}, {0.2, 0.2}, true}, "A");
    shaft.load("A"); // loading again reads again
    EXPECT_EQ(shaft.placements().size(), 2u);
    shaft.fillBetweenPlacements(swing, track, AnalysisCore::Handedness::right);
    EXPECT_EQ(shaft.errorMessage(), tooFew);

    ShaftCoordinator unloaded(library.environment);
    unloaded.fillBetweenPlacements(swing, track, AnalysisCore::Handedness::right);
    EXPECT_EQ(unloaded.errorMessage(), noTracking);
    unloaded.place(drawn(1)); // no swing: nothing happens
    EXPECT_TRUE(Persistence::ShaftPlacementRepository(library.database).fetchAll("A").size() == 2u);
}

// A refused edit is said and stays listed, marked as not saved, until a later try stores it;
// a refused fill is said and lists nothing new.
TEST_F(ShaftTest, RefusedEditsAreSaidKeptAndTriedAgain)
{
    shaft.load("A");
    shaft.place(drawn(2));
    shaft.place(drawn(5));
    const auto before = shaft.placements();
    library.refuse("shaft_placement", "INSERT");
    library.refuse("shaft_placement", "UPDATE");
    shaft.fillBetweenPlacements(swing, track, AnalysisCore::Handedness::right);
    EXPECT_TRUE(shaft.errorMessage()->starts_with("Could not save those: "));
    EXPECT_EQ(shaft.placements(), before);
    EXPECT_FALSE(shaft.isNotSaved());

    const struct {
        const char* what;
        std::function<void()> edit;
        const char* said;
        std::vector<ShaftPlacement> listed;
    } cases[] = {
        {"draw",
         [&] { shaft.place(drawn(3)); },
         "Could not save that shaft: ",
         {drawn(2), drawn(3), drawn(5)}},
        // Frame 2 is drawn already: confirming it changes nothing, so nothing is written, and
        // the draw's retry is refused for the reason already said.
        {"confirm", [&] { shaft.confirm(2); }, nullptr, {drawn(2), drawn(3), drawn(5)}},
        {"remove", [&] { shaft.remove(5); }, "Could not remove that shaft: ", {drawn(2), drawn(3)}},
        // No suggestion to clear: nothing is written, and the remove is what still waits. Its
        // retry is refused for the reason already said, so nothing is said again.
        {"clear", [&] { shaft.clearSuggestions(); }, nullptr, {drawn(2), drawn(3)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shaft.clearErrorMessage();
        c.edit();
        if (c.said) {
            ASSERT_TRUE(shaft.errorMessage());
            // Each edit is tried on its own, the refused ones before it too; the message names
            // the newest.
            EXPECT_TRUE(shaft.errorMessage()->starts_with(c.said)) << *shaft.errorMessage();
        } else {
            EXPECT_FALSE(shaft.errorMessage()) << *shaft.errorMessage();
        }
        EXPECT_EQ(shaft.placements(), c.listed);
        EXPECT_TRUE(shaft.isNotSaved());
    }
    EXPECT_EQ(placements.fetchAll("A"), before);

    library.execute("DROP TRIGGER refuse_INSERT_shaft_placement");
    library.execute("DROP TRIGGER refuse_UPDATE_shaft_placement");
    shaft.flushPending();
    EXPECT_FALSE(shaft.isNotSaved());
    EXPECT_EQ(placements.fetchAll("A"), (std::vector{drawn(2), drawn(3)}));
    EXPECT_EQ(shaft.placements(), placements.fetchAll("A"));
}

// Confirming a suggestion the library refuses is said; it stays listed as the golfer's, marked
// as not saved, until a later try stores it.
TEST_F(ShaftTest, ARefusedConfirmationIsSaidAndStoredLater)
{
    auto suggested = drawn(4);
    suggested.isSuggested = true;
    placements.saveSuggestions({suggested}, "A");
    shaft.load("A");
    ASSERT_EQ(shaft.placements(), std::vector{suggested});
    library.refuse("shaft_placement", "UPDATE");
    shaft.confirm(4);
    ASSERT_TRUE(shaft.errorMessage());
    EXPECT_TRUE(shaft.errorMessage()->starts_with("Could not save that: "))
        << *shaft.errorMessage();
    EXPECT_EQ(shaft.placements(), std::vector{drawn(4)});
    EXPECT_TRUE(shaft.isNotSaved());
    EXPECT_EQ(placements.fetchAll("A"), std::vector{suggested});

    library.execute("DROP TRIGGER refuse_UPDATE_shaft_placement");
    shaft.flushPending();
    EXPECT_FALSE(shaft.isNotSaved());
    EXPECT_EQ(placements.fetchAll("A"), std::vector{drawn(4)});
}

// A remove or clear the library refuses is said, where it used to pass unnoticed.
TEST_F(ShaftTest, RefusedRemovalsAreSaid)
{
    shaft.load("A");
    shaft.place(drawn(2));
    library.refuse("shaft_placement", "UPDATE");
    library.refuse("shaft_placement", "DELETE");
    shaft.remove(2);
    ASSERT_TRUE(shaft.errorMessage());
    EXPECT_TRUE(shaft.errorMessage()->starts_with("Could not remove that shaft: "))
        << *shaft.errorMessage();
    EXPECT_TRUE(shaft.placements().empty());
    EXPECT_EQ(placements.fetchAll("A"), std::vector{drawn(2)});
}

// A phone sync confirms, draws over and deletes placements while the swing is on screen; each
// of the golfer's next edits, made from the list read before, decides on the placements as
// they are stored now.
TEST_F(ShaftTest, EditsDecideOnThePlacementsAsStoredNow)
{
    shaft.load("A");
    shaft.place(drawn(2));
    shaft.place(drawn(8));
    shaft.fillBetweenPlacements(swing, track, AnalysisCore::Handedness::right);
    ASSERT_EQ(frames(true), (std::vector<std::int64_t>{0, 1, 3, 4, 5, 6, 9}));
    const Persistence::ShaftPlacementRepository phone(library.database);
    const auto confirmedByPhone = [&](std::int64_t frame) {
        auto placement = *std::find_if(shaft.placements().begin(), shaft.placements().end(),
                                       [&](const ShaftPlacement& p) { return p.frame == frame; });
        placement.isSuggested = false;
        phone.save(placement, "A");
        return placement;
    };

    // Fill leaves what the phone confirmed or drew alone.
    const auto five = confirmedByPhone(5);
    phone.save(drawn(6, 0.7), "A");
    shaft.fillBetweenPlacements(swing, track, AnalysisCore::Handedness::right);
    EXPECT_EQ(frames(false), (std::vector<std::int64_t>{2, 5, 6, 8}));

    // Clearing the suggestions keeps one the phone confirmed.
    const auto nine = confirmedByPhone(9);
    shaft.clearSuggestions();
    EXPECT_EQ(shaft.placements(),
              (std::vector<ShaftPlacement>{drawn(2), five, drawn(6, 0.7), drawn(8), nine}));

    // Confirming one the phone deleted does not bring it back.
    phone.remove("A", 9);
    shaft.confirm(9);
    EXPECT_EQ(shaft.placements(),
              (std::vector<ShaftPlacement>{drawn(2), five, drawn(6, 0.7), drawn(8)}));
    EXPECT_EQ(phone.fetchAll("A"), shaft.placements());
    EXPECT_EQ(shaft.errorMessage(), std::nullopt);
}
