/*
 * Checks the fault catalogue from file to query: reading and refusing JSON, choosing between an
 * override and the installed copy, the contents of that installed copy, filtering by camera view,
 * and writing back to JSON. Loading tests write their text into a temporary folder of their own,
 * while the view and coding tests use the three-fault library from the test support. Tests mostly
 * compare ids, which keeps the expected lists short and also checks their order.
 */
#include "Coaching/FaultLibrary.h"
#include "CoachingTestSupport.h"

#include "../../Persistence/Tests/PersistenceTestSupport.h"
#include "SwingModel/JsonCoding.h"

#include <gtest/gtest.h>

#include <set>

using namespace Coaching;
using PersistenceTest::TemporaryFolder;
using PersistenceTest::writeFile;

namespace {

// Has neither link nor guides, yet loads in the override test below, so those two keys are
// optional.
const std::string fullFault =
    R"({"id":"a","name":"A","positions":["p4"],"views":["dtl"],"lookFor":"L","drill":"D"})";

// The file name is fixed, so a second call with the same folder replaces the first text. The
// folder must outlive the use of the returned path.
std::filesystem::path written(const TemporaryFolder& folder, const std::string& text)
{
    const auto file = folder / "faults.json";
    writeFile(file, text);
    return file;
}

// Keeps order and duplicates, so a comparison also notices reordered or repeated faults.
std::vector<std::string> ids(const std::vector<FaultLibrary::Fault>& faults)
{
    std::vector<std::string> out;
    for (const auto& f : faults)
        out.push_back(f.id);
    return out;
}

TEST(FaultLibraryLoad, ReadsTheFileAndIgnoresUnknownKeys)
{
    TemporaryFolder folder;
    const auto library =
        FaultLibrary::load(written(folder, R"({"version": 7, "extra": true, "faults": [
            {"id":"a","name":"A","positions":["p4","p5"],"views":["dtl"],"lookFor":"L",
             "drill":"D","link":"https://x.invalid","guides":["spine"],"colour":"red"},
            {"id":"A","name":"Other A","positions":[],"views":[],"lookFor":"","drill":"","link":null}]})"));
    EXPECT_EQ(library.version, 7);
    ASSERT_EQ(library.faults.size(), 2u);
    EXPECT_EQ(library.faults[0],
              (FaultLibrary::Fault{
                  "a", "A", {"p4", "p5"}, {"dtl"}, "L", "D", "https://x.invalid", {"spine"}}));
    // A link given as JSON null reads the same as a missing one.
    EXPECT_EQ(library.faults[1].link, std::nullopt);
    EXPECT_TRUE(library.faults[1].guides.empty()) << "ids differing in case are distinct";
}

TEST(FaultLibraryLoad, RefusesFilesItCannotTrust)
{
    // Each text has one defect, so a case that loads points at the check that did not act.
    const struct {
        const char* what;
        std::string text;
        std::optional<std::string> detail; // checked when given
    } cases[] = {
        {"no drill",
         R"({"version":1,"faults":[{"id":"a","name":"A","positions":[],"views":[],"lookFor":"L"}]})",
         std::nullopt},
        {"shared id", R"({"version":1,"faults":[)" + fullFault + "," + fullFault + "]}",
         "two faults share an id"},
        {"not JSON", "{\"version\": 1, \"faults\": [", std::nullopt},
        {"empty file", "", std::nullopt},
        {"version not an integer", R"({"version":1.5,"faults":[]})", std::nullopt},
        {"no faults", R"({"version":1})", std::nullopt},
        {"positions not strings",
         R"({"version":1,"faults":[{"id":"a","name":"A","positions":[4],"views":[],"lookFor":"L","drill":"D"}]})",
         std::nullopt},
    };
    for (const auto& c : cases) {
        TemporaryFolder folder;
        try {
            FaultLibrary::load(written(folder, c.text));
            // Reached only when load did not throw. The failure is recorded without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << c.what << " loaded";
        } catch (const FaultLibrary::LoadError& error) {
            // Broken syntax and well-formed JSON of the wrong shape must both end in the same
            // case, with some detail to show.
            EXPECT_EQ(error.errorCase(), FaultLibrary::LoadError::Case::malformed) << c.what;
            EXPECT_FALSE(error.detail().empty()) << c.what;
            // Exact wording is pinned only for the shared id; elsewhere any non-empty detail will
            // do.
            if (c.detail) {
                EXPECT_EQ(error.detail(), *c.detail);
            }
        }
    }
    TemporaryFolder folder;
    // A folder given in place of a file counts as not found, just like a path that does not exist.
    for (const auto& path : {folder / "absent.json", folder.path()})
        try {
            FaultLibrary::load(path);
            ADD_FAILURE() << path << " loaded";
        } catch (const FaultLibrary::LoadError& error) {
            EXPECT_EQ(error, FaultLibrary::LoadError::notFound());
        }
}

TEST(FaultLibraryLoaded, OverrideThenInstalledCopy)
{
    // The baseline for the comparisons below: whenever the override cannot be used, the result
    // must equal this.
    const auto installed = FaultLibrary::bundled();
    TemporaryFolder folder;
    EXPECT_EQ(FaultLibrary::loaded(std::nullopt), installed);
    EXPECT_EQ(FaultLibrary::loaded(folder / "faults.json"), installed) << "missing override";
    const auto override = written(folder, R"({"version":2,"faults":[)" + fullFault + "]}");
    // The override replaces the installed catalogue and is not merged with it: only "a" is left.
    EXPECT_EQ(ids(FaultLibrary::loaded(override).faults), std::vector<std::string>{"a"});
    // The same path loaded successfully a moment ago, so falling back now also shows that the file
    // is read again on each call.
    writeFile(override, "{ not json");
    EXPECT_EQ(FaultLibrary::loaded(override), installed) << "a broken override is passed over";
    // This is valid JSON that breaks the unique id rule, and it falls back just as unparsable text
    // does.
    writeFile(override, R"({"version":1,"faults":[)" + fullFault + "," + fullFault + "]}");
    EXPECT_EQ(FaultLibrary::loaded(override), installed);
}

TEST(FaultLibraryInstalled, ShipsAUsableCatalogue)
{
    const auto library = FaultLibrary::bundled();
    EXPECT_FALSE(library.faults.empty());
    // Membership is exact, so a catalogue entry written "P4" would fail here.
    const std::set<std::string> positions{"p1", "p2", "p3", "p4", "p5",
                                          "p6", "p7", "p8", "p9", "p10"};
    for (const auto& fault : library.faults) {
        EXPECT_NE(fault.id, "other") << "\"other\" is what the service answers for no fault";
        EXPECT_FALSE(fault.positions.empty()) << fault.id;
        for (const auto& p : fault.positions)
            EXPECT_TRUE(positions.contains(p)) << fault.id << " " << p;
        EXPECT_FALSE(fault.views.empty()) << fault.id;
        for (const auto& v : fault.views)
            EXPECT_TRUE(v == "dtl" || v == "faceOn") << fault.id << " " << v;
        EXPECT_FALSE(fault.drill.empty()) << fault.id;
        EXPECT_FALSE(fault.lookFor.empty()) << fault.id;
    }
    // Each view must offer at least one fault.
    EXPECT_FALSE(library.faultsVisibleFrom("dtl").empty());
    EXPECT_FALSE(library.faultsVisibleFrom("faceOn").empty());
}

TEST(FaultLibraryViews, VisibleAndUnseeableFaults)
{
    const auto library = CoachingTest::threeFaults(); // dtl only, faceOn only, both
    using Ids = std::vector<std::string>;
    // Results keep the library's order, and the fault seen from both views appears for either.
    EXPECT_EQ(ids(library.faultsVisibleFrom("dtl")), (Ids{"early_extension", "head_movement"}));
    // Tokens match by exact case, so "DTL" is a view that no fault lists. "unknown" is different:
    // like no view at all, it turns the filter off and gives all three.
    EXPECT_EQ(ids(library.faultsVisibleFrom("DTL")), Ids{});
    EXPECT_EQ(ids(library.faultsVisibleFrom(std::nullopt)).size(), 3u);
    EXPECT_EQ(ids(library.faultsVisibleFrom("unknown")).size(), 3u);

    auto noViews = library;
    // A fault without views is hidden once a view is known, but still listed when none is given.
    noViews.faults[0].views.clear();
    EXPECT_EQ(ids(noViews.faultsVisibleFrom("dtl")), Ids{"head_movement"});
    EXPECT_EQ(ids(noViews.faultsVisibleFrom(std::nullopt)).size(), 3u);

    // "nowhere" is not in the library and is dropped, "sway" can be seen face on, and the repeated
    // id is reported twice because duplicates are kept.
    EXPECT_EQ(
        ids(library.unseeable({"early_extension", "nowhere", "sway", "early_extension"}, "faceOn")),
        (Ids{"early_extension", "early_extension"}));
    EXPECT_EQ(ids(library.unseeable({"sway", "head_movement"}, "dtl")), Ids{"sway"});
    // Without a known view no fault can be ruled out, so the answer is empty.
    EXPECT_EQ(ids(library.unseeable({"sway"}, "unknown")), Ids{});
    EXPECT_EQ(ids(library.unseeable({"sway"}, std::nullopt)), Ids{});

    // Asserted, not expected, because the next line dereferences the pointer.
    ASSERT_NE(library.fault("sway"), nullptr);
    EXPECT_EQ(library.fault("sway")->name, "Sway");
    EXPECT_EQ(library.fault("Sway"), nullptr);
}

TEST(FaultLibraryCoding, WritesLinkOnlyWhenPresentAndGuidesAlways)
{
    const auto library = CoachingTest::threeFaults();
    const auto json = SwingModel::toJson(library);
    // An absent link must leave no key behind, whereas empty guides are still written as an empty
    // array.
    EXPECT_FALSE(json["faults"][0].contains("link"));
    EXPECT_EQ(json["faults"][0]["guides"], SwingModel::Json::array());
    EXPECT_EQ(json["faults"][1]["link"], "https://example.invalid/sway");
    // Reading back must restore both the missing link of the first fault and the present one of
    // the second.
    EXPECT_EQ(SwingModel::fromJson<FaultLibrary>(json), library);
}

} // namespace
