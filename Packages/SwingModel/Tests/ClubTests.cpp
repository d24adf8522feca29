/*
 * Pins down the clubs and their families: the raw text used in JSON, the title, the order of the
 * cases and which club belongs where. Tables are matched to `allCases` by position, so adding or
 * moving a club means changing its row at the same place. The grouping test ties `family` and
 * `clubsIn` together, so the two cannot drift apart unnoticed.
 */
#include "DecodingFailure.h"
#include "SwingModel/Club.h"
#include "SwingModel/JsonCoding.h"

#include <gtest/gtest.h>

using namespace SwingModel;
using SwingModelTest::expectDecodingFailure;
using F = ClubFamily;

namespace {

TEST(Club, RawValuesTitlesAndFamiliesInCaseOrder)
{
    struct Row {
        std::string raw;
        std::string title;
        F family;
    };
    const std::vector<Row> rows = {
        {"driver", "Driver", F::wood},
        {"threeWood", "3 wood", F::wood},
        {"fiveWood", "5 wood", F::wood},
        {"sevenWood", "7 wood", F::wood},
        {"twoHybrid", "2 hybrid", F::hybrid},
        {"threeHybrid", "3 hybrid", F::hybrid},
        {"fourHybrid", "4 hybrid", F::hybrid},
        {"fiveHybrid", "5 hybrid", F::hybrid},
        {"twoIron", "2 iron", F::iron},
        {"threeIron", "3 iron", F::iron},
        {"fourIron", "4 iron", F::iron},
        {"fiveIron", "5 iron", F::iron},
        {"sixIron", "6 iron", F::iron},
        {"sevenIron", "7 iron", F::iron},
        {"eightIron", "8 iron", F::iron},
        {"nineIron", "9 iron", F::iron},
        {"pitchingWedge", "Pitching wedge", F::wedge},
        {"gapWedge", "Gap wedge", F::wedge},
        {"sandWedge", "Sand wedge", F::wedge},
        {"lobWedge", "Lob wedge", F::wedge},
        {"putter", "Putter", F::putter},
    };
    auto clubs = allCases<Club>();
    // Fatal, since the loop uses the table's length to index `clubs`.
    ASSERT_EQ(clubs.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].raw);
        EXPECT_EQ(rawValue(clubs[i]), rows[i].raw);
        EXPECT_EQ(title(clubs[i]), rows[i].title);
        EXPECT_EQ(family(clubs[i]), rows[i].family);
        EXPECT_EQ(fromRaw<Club>(rows[i].raw), clubs[i]);
        // A club is coded as a bare JSON string holding its raw text, so renaming a raw text would
        // make stored clubs unreadable.
        EXPECT_EQ(toJson(clubs[i]), Json(rows[i].raw));
        EXPECT_EQ(fromJson<Club>(Json(rows[i].raw)), clubs[i]);
    }
    // Titles, other letter cases, the empty text and a family's raw text are not clubs.
    for (const char* text : {"Driver", "3 wood", "DRIVER", "", "wood"})
        EXPECT_EQ(fromRaw<Club>(text), std::nullopt) << text;
}

// Joins the clubs of each family in turn and compares the result with the full list. A club
// missing, repeated or out of place breaks the equality, and so does a club whose family
// interrupts another's run in case order.
TEST(Club, FamiliesGroupEveryClubOnceInOrder)
{
    struct Row {
        F family;
        std::string raw;
        std::string title;
    };
    const std::vector<Row> rows = {{F::wood, "wood", "Woods"},
                                   {F::hybrid, "hybrid", "Hybrids"},
                                   {F::iron, "iron", "Irons"},
                                   {F::wedge, "wedge", "Wedges"},
                                   {F::putter, "putter", "Putter"}};
    ASSERT_EQ(allCases<F>().size(), rows.size());
    std::vector<Club> grouped;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(allCases<F>()[i], rows[i].family);
        EXPECT_EQ(rawValue(rows[i].family), rows[i].raw);
        EXPECT_EQ(title(rows[i].family), rows[i].title);
        EXPECT_EQ(fromRaw<F>(rows[i].raw), rows[i].family);
        for (auto club : clubsIn(rows[i].family)) {
            EXPECT_EQ(family(club), rows[i].family);
            grouped.push_back(club);
        }
    }
    // Families in case order, each listing its clubs in case order, give every club once.
    EXPECT_EQ(grouped, allCases<Club>());

    EXPECT_EQ(clubsIn(F::wood),
              (std::vector<Club>{Club::driver, Club::threeWood, Club::fiveWood, Club::sevenWood}));
    EXPECT_EQ(clubsIn(F::putter), std::vector<Club>{Club::putter});
    // Club and family share the title "Putter", whereas the other families have plural titles.
    EXPECT_EQ(title(Club::putter), title(F::putter));
    for (const char* text : {"Woods", "woods", "irons", "Wood"})
        EXPECT_EQ(fromRaw<F>(text), std::nullopt) << text;
}

// The path is empty in each case because the club is the whole JSON text. A wrong JSON type is a
// type mismatch; a string that names no club is corrupted data.
TEST(Club, DecodingRefusesOtherTextsAndNonStrings)
{
    using Kind = DecodingError::Kind;
    expectDecodingFailure<Club>(
        R"("Driver")",
        {Kind::dataCorrupted, {}, "Cannot initialize Club from invalid String value Driver"});
    expectDecodingFailure<Club>(
        "3", {Kind::typeMismatch, {}, "Expected to decode String but found a number instead."});
    expectDecodingFailure<Club>(
        R"({"driver": {}})",
        {Kind::typeMismatch, {}, "Expected to decode String but found a dictionary instead."});
}

} // namespace
