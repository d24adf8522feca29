/*
 * Ties two enumerations, the clubs and the groups they are offered in, to text tables that the
 * generic helpers for raw-value enumerations read. Those helpers walk a table from front to back,
 * turning a case into its text, text into a case, or the whole table into a list. The table
 * therefore decides which cases can be coded and in what order they are listed, so a new club
 * needs an entry in the enumeration and one in the table.
 */
#pragma once

#include "SwingModel/CodingDeclarations.h"

#include <string_view>
#include <vector>

namespace SwingModel {

/// The club a swing was hit with. Coded and stored as its raw text (the case name).
enum class Club {
    driver,
    threeWood,
    fiveWood,
    sevenWood,
    twoHybrid,
    threeHybrid,
    fourHybrid,
    fiveHybrid,
    twoIron,
    threeIron,
    fourIron,
    fiveIron,
    sixIron,
    sevenIron,
    eightIron,
    nineIron,
    pitchingWedge,
    gapWedge,
    sandWedge,
    lobWedge,
    putter,
};

/// The groups clubs are offered in, in menu order. Not stored.
enum class ClubFamily { wood, hybrid, iron, wedge, putter };

/// "Driver", "3 wood", …, "Putter".
std::string_view title(Club club);
ClubFamily family(Club club);
/// "Woods", "Hybrids", "Irons", "Wedges", "Putter".
std::string_view title(ClubFamily family);
/// The clubs of one family, in case order.
std::vector<Club> clubsIn(ClubFamily family);

// Text must match exactly: "gapWedge" gives Club::gapWedge, while "GapWedge" gives nothing. A case
// left out of the table would have an empty raw value and be missing from allCases.
template <> struct RawEnum<Club> {
    static constexpr std::string_view typeName = "Club";
    // The array's type and length are deduced from the entries, which must all have one type. A
    // bare literal in place of the string_view would make a different pair and not compile.
    static constexpr std::array cases = {
        std::pair{Club::driver, std::string_view("driver")},
        std::pair{Club::threeWood, std::string_view("threeWood")},
        std::pair{Club::fiveWood, std::string_view("fiveWood")},
        std::pair{Club::sevenWood, std::string_view("sevenWood")},
        std::pair{Club::twoHybrid, std::string_view("twoHybrid")},
        std::pair{Club::threeHybrid, std::string_view("threeHybrid")},
        std::pair{Club::fourHybrid, std::string_view("fourHybrid")},
        std::pair{Club::fiveHybrid, std::string_view("fiveHybrid")},
        std::pair{Club::twoIron, std::string_view("twoIron")},
        std::pair{Club::threeIron, std::string_view("threeIron")},
        std::pair{Club::fourIron, std::string_view("fourIron")},
        std::pair{Club::fiveIron, std::string_view("fiveIron")},
        std::pair{Club::sixIron, std::string_view("sixIron")},
        std::pair{Club::sevenIron, std::string_view("sevenIron")},
        std::pair{Club::eightIron, std::string_view("eightIron")},
        std::pair{Club::nineIron, std::string_view("nineIron")},
        std::pair{Club::pitchingWedge, std::string_view("pitchingWedge")},
        std::pair{Club::gapWedge, std::string_view("gapWedge")},
        std::pair{Club::sandWedge, std::string_view("sandWedge")},
        std::pair{Club::lobWedge, std::string_view("lobWedge")},
        std::pair{Club::putter, std::string_view("putter")},
    };
};

template <> struct RawEnum<ClubFamily> {
    // The type's name here is "Family", not the C++ name.
    static constexpr std::string_view typeName = "Family";
    static constexpr std::array cases = {
        std::pair{ClubFamily::wood, std::string_view("wood")},
        std::pair{ClubFamily::hybrid, std::string_view("hybrid")},
        std::pair{ClubFamily::iron, std::string_view("iron")},
        std::pair{ClubFamily::wedge, std::string_view("wedge")},
        std::pair{ClubFamily::putter, std::string_view("putter")},
    };
};

} // namespace SwingModel
