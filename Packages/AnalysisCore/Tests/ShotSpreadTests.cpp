/*
 * Checks how ShotSpread::across gathers one field over several swings into a mean, a lowest and a
 * highest value, and how these are written as text. The helpers build swings from readings, and a
 * swing may also have no shot data at all. Each swing must end up either counted or missing, and
 * without a single value there is no spread.
 */
#include "AnalysisCore/ShotSpread.h"

#include <gtest/gtest.h>

using namespace AnalysisCore;
using SwingModel::ShotData;
using SwingModel::ShotReading;
using State = ShotReading::State;

namespace {

const auto oneDecimal = ShotFieldKind::decimal({1, 3}, 1);
const auto sidedOneDecimal = ShotFieldKind::sided("R", "L", {1, 3}, 1);

ShotReading reading(const std::string& fieldID, std::optional<double> value,
                    State state = State::read)
{
    ShotReading r;
    r.fieldID = fieldID;
    r.fieldName = "Ball speed";
    r.rawString = value ? std::to_string(*value) : "";
    r.value = value;
    r.state = state;
    return r;
}

ShotData shot(std::vector<ShotReading> readings)
{
    return {std::move(readings), std::nullopt, std::nullopt, ShotData::Attribution::manual()};
}

// The carry reading comes first on purpose: the field has to be found by its identifier. Taking
// the first reading instead would put 150 into the results.
std::optional<ShotData> speed(std::optional<double> value, State state = State::read)
{
    return shot({reading("carry", 150), reading("speed", value, state)});
}

} // namespace

TEST(ShotSpread, SummarisesTheSwingsThatHaveTheField)
{
    // Two swings have a value and the third has a reading without one, so the mean is (60.2 +
    // 61.0) / 2 = 60.6. Dividing by all three swings would give 40.4.
    auto spread = ShotSpread::across({speed(60.2), speed(61.0), speed(std::nullopt)}, "speed",
                                     "Ball speed", "mph", oneDecimal);
    ASSERT_TRUE(spread);
    EXPECT_EQ(spread->id(), "speed");
    EXPECT_EQ(spread->name, "Ball speed");
    EXPECT_EQ(spread->unit, "mph");
    EXPECT_EQ(spread->kind, oneDecimal);
    EXPECT_EQ(spread->count, 2);
    EXPECT_EQ(spread->missing, 1);
    EXPECT_EQ(spread->doubtful, 0);
    EXPECT_NEAR(spread->mean, 60.6, 1e-12);
    EXPECT_EQ(spread->lowest, 60.2);
    EXPECT_EQ(spread->highest, 61.0);
    EXPECT_TRUE(spread->isSpread());
    EXPECT_EQ(spread->meanText(), "60.6");
    EXPECT_EQ(spread->rangeText(), "60.2\u201361.0");
}

TEST(ShotSpread, EverySwingIsEitherCountedOrMissing)
{
    // No shot data, no reading for the field, a reading without a value: all missing. A
    // disagreed reading with a value counts and is doubtful; an unreadable one with a value
    // counts and is not.
    const std::vector<std::optional<ShotData>> shots{
        std::nullopt,
        shot({reading("carry", 140)}),
        speed(std::nullopt, State::unreadable),
        speed(70.0, State::disagreed),
        speed(72.0, State::unreadable),
        speed(68.0, State::corrected),
        shot({reading("speed", 50.0), reading("speed", 99.0)}), // only the first reading counts
    };
    auto spread = ShotSpread::across(shots, "speed", "Ball speed", std::nullopt, oneDecimal);
    ASSERT_TRUE(spread);
    EXPECT_EQ(spread->count, 4);
    EXPECT_EQ(spread->missing, 3);
    EXPECT_EQ(spread->count + spread->missing, static_cast<std::int64_t>(shots.size()));
    // The disagreed 70.0 is the one doubtful swing. The corrected 68.0 counts like a plain
    // reading.
    EXPECT_EQ(spread->doubtful, 1);
    EXPECT_EQ(spread->lowest, 50.0);
    EXPECT_EQ(spread->highest, 72.0);
    // The counted values are 70, 72, 68 and 50, so the mean is 260 / 4 = 65. Had the second speed
    // reading of the last swing been used, the highest value would be 99.
    EXPECT_NEAR(spread->mean, 65.0, 1e-12);
    EXPECT_EQ(spread->unit, std::nullopt);

    // The identifier is matched exactly.
    EXPECT_EQ(ShotSpread::across(shots, "Speed", "Ball speed", std::nullopt, oneDecimal),
              std::nullopt);
}

TEST(ShotSpread, NothingWithoutAnyValue)
{
    // No swings at all and swings without a value give the same empty result, so a caller never
    // gets a spread whose count is zero.
    EXPECT_EQ(ShotSpread::across({}, "speed", "Ball speed", std::nullopt, oneDecimal),
              std::nullopt);
    EXPECT_EQ(ShotSpread::across({std::nullopt, speed(std::nullopt), shot({})}, "speed",
                                 "Ball speed", std::nullopt, oneDecimal),
              std::nullopt);
}

TEST(ShotSpread, TextsFollowTheFieldsShape)
{
    struct Case {
        const char* what;
        ShotFieldKind kind;
        std::vector<double> values;
        std::string mean;
        // Empty when there is a single value, since a range needs two ends.
        std::optional<std::string> range;
    };
    // The mean is taken over signed values and gets its side letter afterwards: -3.0 and 2.0 give
    // -0.5, written "0.5L". Halves round away from zero, so 1.25 becomes "1.3R" and 2650.5 becomes
    // "2651". A range runs from the lowest signed value to the highest, which puts the left side
    // first.
    const std::vector<Case> cases{
        {"single value", oneDecimal, {60.24}, "60.2", std::nullopt},
        {"sided across both sides", sidedOneDecimal, {-3.0, 2.0}, "0.5L", "3.0L\u20132.0R"},
        {"sided, all right", sidedOneDecimal, {1.25, 4.0}, "2.6R", "1.3R\u20134.0R"},
        {"whole numbers", ShotFieldKind::integer({3, 5}), {2500, 2801}, "2651", "2500\u20132801"},
        {"negative decimals",
         ShotFieldKind::decimal({1, 2}, 1),
         {-4.0, -2.0},
         "-3.0",
         "-4.0\u2013-2.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::optional<ShotData>> shots;
        for (double v : c.values)
            shots.push_back(speed(v));
        auto spread = ShotSpread::across(shots, "speed", "Side", std::nullopt, c.kind);
        ASSERT_TRUE(spread);
        // Holds for this table because each case with two values has two different ones.
        EXPECT_EQ(spread->isSpread(), c.values.size() > 1);
        EXPECT_EQ(spread->meanText(), c.mean);
        EXPECT_EQ(spread->rangeText(), c.range);
    }
}
