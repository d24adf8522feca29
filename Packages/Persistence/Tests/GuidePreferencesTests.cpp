/*
 * Checks how the guide layers chosen for a camera view travel through GuidePreferences into a JSON
 * defaults file and back, and how UserDefaults copes with a damaged or unwritable file. Each
 * choice is kept per view, and chosen reports only what was stored, while resolved falls back to a
 * preset. Persistence is shown by building a second reader on the same path, since the first one
 * also holds its values in memory.
 */
#include "Persistence/GuidePreferences.h"
#include "PersistenceTestSupport.h"
#include "SwingModel/JsonCoding.h"

#include <gtest/gtest.h>

using namespace Persistence;
using namespace PersistenceTest;
using AnalysisCore::GuideLayer;
using SwingModel::ViewAngle;
using Layers = std::set<GuideLayer>;

namespace {

// Members are initialised in the order they are declared, and each one uses the one before it:
// folder, file, defaults, preferences. Reordering them would build a path or a store from an unset
// member.
struct Fixture {
    TemporaryFolder folder;
    std::filesystem::path file = folder / "config/app.velloran.Velloran/defaults.json";
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(file);
    GuidePreferences preferences{defaults};
    /// A second reader of the same file, as the next start of the program would be.
    GuidePreferences reloaded() const
    {
        // A new UserDefaults shares no memory with the fixture's own, so it can only return what
        // reached the file.
        return GuidePreferences(std::make_shared<UserDefaults>(file));
    }
};

// chosen stays empty here, so a caller can tell a preset from a choice that happens to equal it.
TEST(GuidePreferences, WithoutAChoiceEachViewGetsItsPreset)
{
    Fixture f;
    struct Case {
        ViewAngle view;
        Layers preset;
    };
    using enum GuideLayer;
    const Case cases[] = {
        {ViewAngle::downTheLine, {spine, shoulders, head, tushLine}},
        {ViewAngle::faceOn, {shoulders, hips, head, hipLines}},
        {ViewAngle::unknown, {shoulders, hips, coreBox}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f.preferences.chosen(c.view), std::nullopt);
        EXPECT_EQ(f.preferences.resolved(c.view), c.preset);
    }
}

TEST(GuidePreferences, AnEmptyChoiceIsKeptApartFromNoChoiceAcrossRestarts)
{
    Fixture f;
    // The face-on preset has four layers, so if an empty set were taken for no choice, resolved
    // would bring them back below.
    f.preferences.set({}, ViewAngle::faceOn);
    auto later = f.reloaded();
    EXPECT_EQ(later.chosen(ViewAngle::faceOn), Layers{});
    EXPECT_EQ(later.resolved(ViewAngle::faceOn), Layers{});
    // Other views are untouched.
    EXPECT_EQ(later.chosen(ViewAngle::downTheLine), std::nullopt);
}

TEST(GuidePreferences, StoresSortedNamesAndReadsLeniently)
{
    Fixture f;
    using enum GuideLayer;
    // The names are stored in alphabetical order, not in the order given here.
    f.preferences.set({spine, head, coreBox}, ViewAngle::downTheLine);
    EXPECT_EQ(f.defaults->stringArray("guides.visible.dtl"),
              (std::vector<std::string>{"coreBox", "head", "spine"}));
    f.preferences.set({shoulders, hips, spine, knees, stance, head, tushLine, hipLines, coreBox},
                      ViewAngle::unknown);
    // hipLines comes before hips because the two first differ at "L" and "s".
    EXPECT_EQ(f.defaults->stringArray("guides.visible.unknown"),
              (std::vector<std::string>{"coreBox", "head", "hipLines", "hips", "knees", "shoulders",
                                        "spine", "stance", "tushLine"}));
    EXPECT_EQ(f.reloaded().chosen(ViewAngle::downTheLine), (Layers{spine, head, coreBox}));

    struct Case {
        const char* name;
        SwingModel::Json stored;
        std::optional<Layers> read;
    };
    // An unknown name costs only itself, while an element that is not text voids the whole list.
    // Names are case-sensitive, so "Hips" is dropped and leaves an empty choice, which is not the
    // same as no choice.
    const Case cases[] = {
        {"unknown names are dropped", {"hips", "elbows", "hips"}, Layers{hips}},
        {"only unknown names is an empty choice", {"Hips"}, Layers{}},
        {"a single text is no choice", "hips", std::nullopt},
        {"a list with a number is no choice", {"hips", 3}, std::nullopt},
        {"an object is no choice", SwingModel::Json::object(), std::nullopt},
    };
    for (const auto& c : cases) {
        // Written straight to the defaults, since set takes only real layers and could not produce
        // these values.
        f.defaults->set("guides.visible.faceOn", c.stored);
        EXPECT_EQ(f.preferences.chosen(ViewAngle::faceOn), c.read) << c.name;
    }
}

// A choice the file does not take holds for this run, and the caller is told what to say.
TEST(GuidePreferences, AChoiceThatCannotBeWrittenSaysSo)
{
    Fixture f;
    // No value means the choice was saved and there is nothing to tell the user.
    EXPECT_EQ(f.preferences.set({GuideLayer::spine}, ViewAngle::faceOn), std::nullopt);
    writeFile(f.folder / "blocker", "a file where a folder should be");
    const auto file = f.folder / "blocker" / "defaults.json";
    // A plain file stands where the parent folder would have to be, so the write must fail.
    GuidePreferences blocked(std::make_shared<UserDefaults>(file));
    EXPECT_EQ(blocked.set({GuideLayer::hips}, ViewAngle::faceOn),
              "Could not save that setting: " + file.string() +
                  " could not be written. It holds until Velloran quits.");
    EXPECT_EQ(blocked.chosen(ViewAngle::faceOn), Layers{GuideLayer::hips});
}

TEST(UserDefaults, SurvivesDamageAndWritesAtomically)
{
    TemporaryFolder folder;
    auto file = folder / "defaults.json";
    writeFile(file, "{ this is not json");
    UserDefaults damaged(file);
    // Text that cannot be parsed counts as a file without values, and the next successful set
    // replaces it.
    EXPECT_EQ(damaged.value("anything"), std::nullopt);
    EXPECT_TRUE(damaged.set("impactOffsetFrames", -2));
    EXPECT_TRUE(damaged.set("automaticUpdateChecks", false));

    UserDefaults reread(file);
    EXPECT_EQ(reread.integer("impactOffsetFrames"), -2);
    EXPECT_EQ(reread.boolean("automaticUpdateChecks"), false);
    EXPECT_EQ(reread.boolean("impactOffsetFrames"), std::nullopt) << "types are not converted";
    EXPECT_TRUE(reread.remove("impactOffsetFrames"));
    // Yet another reader proves that the removal reached the file and not just the memory of
    // reread.
    EXPECT_EQ(UserDefaults(file).integer("impactOffsetFrames"), std::nullopt);

    // Only the one file is left: no temporary files beside it.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.path()))
        ++entries;
    EXPECT_EQ(entries, 1);

    // A folder that cannot be made: the value is kept for this run and the failure is told.
    writeFile(folder / "blocker", "a file where a folder should be");
    UserDefaults blocked(folder / "blocker/defaults.json");
    EXPECT_FALSE(blocked.set("key", "value"));
    EXPECT_EQ(blocked.string("key"), "value");
}

} // namespace
