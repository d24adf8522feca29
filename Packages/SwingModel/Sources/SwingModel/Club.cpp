/*
 * Answers questions about golf clubs from one constant table that holds each club's title and
 * family. The lookups use the enum value as the row number, and a check at compile time keeps the
 * rows in the order of the enum.
 */
#include "SwingModel/Club.h"

namespace SwingModel {

namespace {

struct ClubFacts {
    Club club;
    std::string_view title;
    ClubFamily family;
};

// A new club needs a row at the position of its enum value and a larger array size.
constexpr std::array<ClubFacts, 21> facts = {{
    {Club::driver, "Driver", ClubFamily::wood},
    {Club::threeWood, "3 wood", ClubFamily::wood},
    {Club::fiveWood, "5 wood", ClubFamily::wood},
    {Club::sevenWood, "7 wood", ClubFamily::wood},
    {Club::twoHybrid, "2 hybrid", ClubFamily::hybrid},
    {Club::threeHybrid, "3 hybrid", ClubFamily::hybrid},
    {Club::fourHybrid, "4 hybrid", ClubFamily::hybrid},
    {Club::fiveHybrid, "5 hybrid", ClubFamily::hybrid},
    {Club::twoIron, "2 iron", ClubFamily::iron},
    {Club::threeIron, "3 iron", ClubFamily::iron},
    {Club::fourIron, "4 iron", ClubFamily::iron},
    {Club::fiveIron, "5 iron", ClubFamily::iron},
    {Club::sixIron, "6 iron", ClubFamily::iron},
    {Club::sevenIron, "7 iron", ClubFamily::iron},
    {Club::eightIron, "8 iron", ClubFamily::iron},
    {Club::nineIron, "9 iron", ClubFamily::iron},
    {Club::pitchingWedge, "Pitching wedge", ClubFamily::wedge},
    {Club::gapWedge, "Gap wedge", ClubFamily::wedge},
    {Club::sandWedge, "Sand wedge", ClubFamily::wedge},
    {Club::lobWedge, "Lob wedge", ClubFamily::wedge},
    {Club::putter, "Putter", ClubFamily::putter},
}};

// Compares each row with both its index and the coding names' case list. A row left out of the 21
// would be filled with zeros and so read as the first club, which fails here at a later index.
constexpr bool inCaseOrder()
{
    for (std::size_t i = 0; i < facts.size(); ++i)
        if (facts[i].club != static_cast<Club>(i) || facts[i].club != RawEnum<Club>::cases[i].first)
            return false;
    return true;
}
static_assert(inCaseOrder(), "the facts table is indexed by case");

const ClubFacts& factsOf(Club club)
{
    // The index is not checked, so `club` must be one of the enum's named cases.
    return facts[static_cast<std::size_t>(club)];
}

} // namespace

std::string_view title(Club club)
{
    return factsOf(club).title;
}

ClubFamily family(Club club)
{
    return factsOf(club).family;
}

std::string_view title(ClubFamily family)
{
    switch (family) {
    case ClubFamily::wood:
        return "Woods";
    case ClubFamily::hybrid:
        return "Hybrids";
    case ClubFamily::iron:
        return "Irons";
    case ClubFamily::wedge:
        return "Wedges";
    case ClubFamily::putter:
        return "Putter";
    }
    return {};
}

std::vector<Club> clubsIn(ClubFamily wanted)
{
    std::vector<Club> out;
    // Walks the table in order, so the clubs come out in enum order, for example driver, 3, 5 and
    // 7 wood.
    for (const auto& f : facts)
        if (f.family == wanted)
            out.push_back(f.club);
    return out;
}

} // namespace SwingModel
