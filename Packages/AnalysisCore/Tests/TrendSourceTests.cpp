/*
 * Checks how sessions, their swings and the values measured on them become a trend with one point
 * per session. TrendSource::metrics offers what can be plotted, built from the named fields of the
 * session profiles plus two body metrics. TrendSource::trend fetches swings and body measures
 * through two callbacks, which Library answers from maps, and filters the swings by club.
 * MetricTrend::across then orders the sessions and summarises their values, and
 * TrendMetric::describe turns a value into text.
 */
#include "AnalysisCore/TrendSource.h"

#include <gtest/gtest.h>

#include <map>

using namespace AnalysisCore;
using SwingModel::Club;
using SwingModel::SessionRecord;
using SwingModel::ShotData;
using SwingModel::ShotReading;
using SwingModel::SimField;
using SwingModel::SimFieldKind;
using SwingModel::SwingRecord;
using TrendSource::Measured;

namespace {

SimField field(const std::string& id, const std::string& name,
               std::optional<std::string> unit = std::nullopt,
               SimFieldKind kind = SimFieldKind::decimal({1, 3}, 1))
{
    return {id, name, std::move(unit), std::move(kind), {0.1, 0.1, 0.1, 0.05}};
}

// Without a field list the session has no profile at all, which is how a session without launch
// monitor fields is set up. The creation time matters when capturedAt is missing, because it then
// decides the session's place in a trend.
SessionRecord session(const std::string& id, std::optional<std::string> capturedAt,
                      std::optional<std::vector<SimField>> fields = std::nullopt,
                      const std::string& createdAt = "2024-01-01T00:00:00.000Z")
{
    std::optional<SwingModel::SimProfile> profile;
    if (fields) {
        profile.emplace();
        profile->name = id;
        profile->authoredWidth = 1920;
        profile->authoredHeight = 1080;
        profile->fields = *fields;
    }
    return SessionRecord(id, "Title " + id, "", std::move(capturedAt), "/videos/" + id + ".mov",
                         std::nullopt, std::nullopt, std::nullopt, std::move(profile), std::nullopt,
                         createdAt, createdAt, std::nullopt);
}

// The state follows from the value, so a reading without a number is marked unreadable. The field
// name merely repeats the identifier; the tests rely on names coming from the session's profile
// instead.
ShotReading reading(const std::string& fieldID, std::optional<double> value)
{
    ShotReading r;
    r.fieldID = fieldID;
    r.fieldName = fieldID;
    r.value = value;
    r.state = value ? ShotReading::State::read : ShotReading::State::unreadable;
    return r;
}

// Without readings the swing has no shot data at all, which differs from shot data whose readings
// lack a value. Frame range, sizes and paths are filler that the trend checks don't look at.
SwingRecord swing(const std::string& id, const std::string& sessionID,
                  std::optional<Club> club = std::nullopt,
                  std::optional<std::vector<ShotReading>> readings = std::nullopt)
{
    std::optional<ShotData> shot;
    if (readings)
        shot = ShotData{*readings, std::nullopt, std::nullopt, ShotData::Attribution::manual()};
    return SwingRecord(id, sessionID, 0, SwingModel::ViewAngle::faceOn, 0, 99,
                       *SwingModel::FrameDuration::make(1, 60),
                       *SwingModel::DisplaySize::make(1920, 1080), {1, 0, 0, 1, 0, 0},
                       SwingModel::ColorInfo::sdrBT709(), true, "Media/" + id + "/proxy.mov",
                       std::nullopt, SwingModel::AnnotationDocument{1, {}}, std::nullopt,
                       std::nullopt, std::nullopt, club, std::move(shot), std::nullopt,
                       "2024-01-01T00:00:00.000Z", "2024-01-01T00:00:00.000Z", std::nullopt);
}

/// A library of swings by session, and body measures by swing identifier.
struct Library {
    std::map<std::string, std::vector<SwingRecord>> swings;
    std::map<std::string, std::optional<Measured>> measured;

    // The returned function captures this, so the Library must outlive it. A session that isn't in
    // the map gives an empty list, the same as a session without swings.
    TrendSource::SwingsOfSession swingsOf() const
    {
        return [this](const std::string& sessionID) {
            auto it = swings.find(sessionID);
            return it == swings.end() ? std::vector<SwingRecord>{} : it->second;
        };
    }
    // A swing missing from the map and one stored as std::nullopt both come back as not measured,
    // so tests need to list just the swings that matter. Like swingsOf, it must not outlive the
    // Library.
    TrendSource::MeasureSwing measure() const
    {
        return [this](const SwingRecord& s) {
            auto it = measured.find(s.id);
            return it == measured.end() ? std::nullopt : it->second;
        };
    }
    // Builds both callbacks anew for one call, so changes to the maps are seen by the next trend.
    std::optional<MetricTrend> trend(std::string_view metric, std::optional<Club> club,
                                     const std::vector<SessionRecord>& sessions) const
    {
        return TrendSource::trend(metric, club, sessions, swingsOf(), measure());
    }
};

std::vector<std::string> idsOf(const std::vector<TrendMetric>& metrics)
{
    std::vector<std::string> ids;
    for (const auto& m : metrics)
        ids.push_back(m.id);
    return ids;
}

// Keeps the order of the points, so comparing the result checks the sorting as well as which
// sessions got a point.
std::vector<std::string> sessionsOf(const MetricTrend& trend)
{
    std::vector<std::string> ids;
    for (const auto& p : trend.points)
        ids.push_back(p.id());
    return ids;
}

} // namespace

TEST(TrendSource, BodyMetricsAlwaysComeLast)
{
    auto metrics =
        TrendSource::metrics({session("a", std::nullopt), session("b", std::nullopt, {{}})});
    ASSERT_EQ(metrics.size(), 2u);
    EXPECT_EQ(metrics[0],
              (TrendMetric{"tempo.ratio", "Tempo ratio", ": 1", std::nullopt,
                           "How long the backswing takes against the downswing. Higher is a "
                           "slower, longer backswing."}));
    EXPECT_EQ(metrics[1],
              (TrendMetric{"posture.lost", "Posture lost", "degrees", std::nullopt,
                           "How much the spine angle set at address has gone by impact. Positive "
                           "means standing taller through the strike; negative means lower than "
                           "at address. Changes under a degree are reported as zero \u2014 that "
                           "is roughly how much the body detector wanders while somebody stands "
                           "still."}));
    EXPECT_EQ(TrendSource::tempoMetricID, "tempo.ratio");
    EXPECT_EQ(TrendSource::postureMetricID, "posture.lost");
}

TEST(TrendSource, OneMetricPerNamedFieldByLowerCasedName)
{
    // Names are compared in lower case but otherwise as they stand: "Carry" and "carry" share one
    // metric, while the leading blanks of "  Ball Speed" stay in its identifier. The unnamed field
    // "  " and the one called "Field 2" give no metric.
    const std::vector<SessionRecord> sessions{
        session("s1", "2024-05-01T10:00:00.000Z",
                std::vector<SimField>{
                    field("f1", "Carry", "yds"), field("f2", "Field 2"),
                    field("f3", "Side", std::nullopt, SimFieldKind::sided("", "", {1, 3}, 1))}),
        session("s2", std::nullopt,
                std::vector<SimField>{field("g1", "carry", "m", SimFieldKind::integer({2, 3})),
                                      field("g2", "  Ball Speed", "mph"), field("g3", "  ")}),
    };
    auto metrics = TrendSource::metrics(sessions);
    EXPECT_EQ(idsOf(metrics), (std::vector<std::string>{"carry", "side", "  ball speed",
                                                        "tempo.ratio", "posture.lost"}));
    // The first field met decides name, unit and kind.
    EXPECT_EQ(metrics[0], (TrendMetric{"carry", "Carry", "yds", ShotFieldKind::decimal({1, 3}, 1),
                                       std::nullopt}));
    // Empty side texts fall back to R and L.
    EXPECT_EQ(metrics[1].kind, ShotFieldKind::sided("R", "L", {1, 3}, 1));
    // The sign turns into a side: a negative value is shown without its minus and with the text
    // for left.
    EXPECT_EQ(metrics[1].describe(-2.0), "2.0L");
    EXPECT_EQ(metrics[2].name, "  Ball Speed");
}

TEST(TrendSource, BodyMeasuresPerSessionWithClubFilter)
{
    Library library;
    // Session "old" mixes a driver, an iron and a swing without a club, so that each club filter
    // leaves a different set.
    library.swings["old"] = {swing("o1", "old", Club::driver), swing("o2", "old", Club::sevenIron),
                             swing("o3", "old")};
    library.swings["new"] = {swing("n1", "new", Club::driver), swing("n2", "new", Club::driver)};
    library.swings["blank"] = {swing("b1", "blank", Club::driver)};
    library.measured = {
        {"o1", Measured{3.0, 2.0}},
        {"o2", Measured{2.0, std::nullopt}},
        {"o3", Measured{4.0, 1.0}},
        {"n1", Measured{3.2, 0.0}},
        {"n2", std::nullopt}, // could not be measured
        {"b1", Measured{std::nullopt, std::nullopt}},
    };
    // Given newest first; "old" has no capture time and is ordered by its creation time.
    const std::vector<SessionRecord> sessions{
        session("new", "2024-05-02T09:00:00.000Z"), session("blank", "2024-05-03T09:00:00.000Z"),
        session("old", std::nullopt, std::nullopt, "2024-04-30T09:00:00.000Z"),
        session("unknown", "2024-05-04T09:00:00.000Z"), // the library holds no swings for it
    };

    auto tempo = library.trend("tempo.ratio", std::nullopt, sessions);
    ASSERT_TRUE(tempo);
    // The points run oldest first although the sessions were given newest first. "blank" has a
    // swing but no measured ratio and "unknown" has no swings; both are counted as sessions with
    // nothing instead of getting a point.
    EXPECT_EQ(sessionsOf(*tempo), (std::vector<std::string>{"old", "new"}));
    EXPECT_EQ(tempo->sessionsWithNothing, 2);
    // Three swings with ratios 3, 2 and 4: count 3, mean 9 / 3, then the lowest and the highest.
    EXPECT_EQ(tempo->points[0], (MetricTrend::Point{"old", "Title old", "2024-04-30T09:00:00.000Z",
                                                    3, 3.0, 2.0, 4.0}));
    // The swing n2 could not be measured, so it isn't counted and doesn't pull the mean towards
    // zero.
    EXPECT_EQ(tempo->points[1].count, 1);

    auto drivers = library.trend("tempo.ratio", Club::driver, sessions);
    ASSERT_TRUE(drivers);
    EXPECT_EQ(drivers->points[0].count, 1); // the swing without a club is left out
    EXPECT_EQ(drivers->points[0].mean, 3.0);

    auto irons = library.trend("tempo.ratio", Club::sevenIron, sessions);
    ASSERT_TRUE(irons);
    EXPECT_EQ(sessionsOf(*irons), (std::vector<std::string>{"old"}));
    // Sessions whose swings are all filtered out count as having nothing: "new" holds drivers, and
    // it joins "blank" and "unknown". The single point left is not a trend, though a result is
    // still returned.
    EXPECT_EQ(irons->sessionsWithNothing, 3);
    EXPECT_FALSE(irons->isTrend());

    auto posture = library.trend("posture.lost", std::nullopt, sessions);
    ASSERT_TRUE(posture);
    // A swing can have a tempo but no posture: o2 drops out here, leaving 2.0 and 1.0 with a mean
    // of 1.5.
    EXPECT_EQ(posture->points[0].count, 2);
    EXPECT_EQ(posture->points[0].mean, 1.5);
    // Zero is a real measurement and gets a point, unlike a missing value.
    EXPECT_EQ(posture->points[1].mean, 0.0);

    // When no session has a value the answer is no trend, not a trend without points.
    EXPECT_EQ(library.trend("tempo.ratio", Club::putter, sessions), std::nullopt);
    EXPECT_EQ(library.trend("tempo.ratio", std::nullopt, {}), std::nullopt);
    // Identifiers are matched exactly.
    EXPECT_EQ(library.trend("Tempo.Ratio", std::nullopt, sessions), std::nullopt);
}

TEST(TrendSource, LaunchMonitorValuesFollowTheFieldNameAcrossProfiles)
{
    Library library;
    // Of these four swings two count: a with 150 and d with 160, whose reading is found behind one
    // for another field.
    library.swings["s1"] = {
        swing("a", "s1", std::nullopt, std::vector<ShotReading>{reading("f1", 150.0)}),
        swing("b", "s1"), // no shot data
        // The first reading of the field has no value: the later one is not looked at.
        swing("c", "s1", std::nullopt,
              std::vector<ShotReading>{reading("f1", std::nullopt), reading("f1", 999.0)}),
        swing("d", "s1", std::nullopt,
              std::vector<ShotReading>{reading("other", 1.0), reading("f1", 160.0)}),
    };
    library.swings["s2"] = {
        swing("e", "s2", std::nullopt, std::vector<ShotReading>{reading("g1", 170.0)}),
        // A reading kept from an earlier layout whose field has another name does not count.
        swing("f", "s2", std::nullopt, std::vector<ShotReading>{reading("f1", 10.0)}),
    };
    // The reading has a value and a familiar identifier, but without a profile nothing ties f1 to
    // the name "carry", so the session counts as having nothing.
    library.swings["s3"] = {
        swing("g", "s3", std::nullopt, std::vector<ShotReading>{reading("f1", 1.0)})};
    const std::vector<SessionRecord> sessions{
        session("s1", "2024-05-01T10:00:00.000Z",
                std::vector<SimField>{field("f1", "Carry"), field("other", "Total")}),
        session("s2", "2024-05-02T10:00:00.000Z",
                std::vector<SimField>{field("g1", "CARRY"), field("f1", "Spin")}),
        session("s3", "2024-05-03T10:00:00.000Z"), // no profile
    };
    // The metric is looked up by name in each session's own profile, which gives the field
    // identifier to read there: f1 in s1 and g1 in s2.
    auto carry = library.trend("carry", std::nullopt, sessions);
    ASSERT_TRUE(carry);
    EXPECT_EQ(sessionsOf(*carry), (std::vector<std::string>{"s1", "s2"}));
    EXPECT_EQ(carry->points[0].count, 2);
    EXPECT_EQ(carry->points[0].lowest, 150.0);
    EXPECT_EQ(carry->points[0].highest, 160.0);
    EXPECT_EQ(carry->points[1].count, 1);
    EXPECT_EQ(carry->points[1].mean, 170.0);
    EXPECT_EQ(carry->sessionsWithNothing, 1);
    EXPECT_TRUE(carry->isTrend());
    EXPECT_TRUE(carry->rangesSeparate()); // 150–160 lies below 170
}

TEST(MetricTrend, OldestSessionFirstAndRangeSeparation)
{
    using Input = MetricTrend::Input;
    auto trend = MetricTrend::across({
        Input{"may", "May", "2024-05-02T08:00:00.000Z", {13, 15}},
        Input{"none", "Nothing", "2024-01-01T08:00:00.000Z", {}},
        Input{"april", "April", "2024-04-30T08:00:00.000Z", {10, 12, 11}},
        Input{"may-too", "Also May", "2024-05-02T08:00:00.000Z", {14}},
    });
    ASSERT_TRUE(trend);
    // "may" and "may-too" share a time and keep the order in which they were given. "Nothing" has
    // the oldest date but no values, so it gets no point.
    EXPECT_EQ(sessionsOf(*trend), (std::vector<std::string>{"april", "may", "may-too"}));
    EXPECT_EQ(trend->sessionsWithNothing, 1);
    EXPECT_EQ(trend->points[0], (MetricTrend::Point{"april", "April", "2024-04-30T08:00:00.000Z", 3,
                                                    11.0, 10.0, 12.0}));
    EXPECT_TRUE(trend->isTrend());

    EXPECT_EQ(MetricTrend::across({}), std::nullopt);
    // A session without values can't carry a trend on its own, so this equals giving no sessions.
    EXPECT_EQ(MetricTrend::across({Input{"x", "X", "t", {}}}), std::nullopt);

    struct Case {
        std::vector<std::vector<double>> ranges;
        bool separate;
    };
    // Ranges separate as soon as one pair of sessions doesn't overlap, neighbours or not. In the
    // fourth case 20 lies below 21, although the second range sits inside the first.
    const Case cases[] = {
        {{{10, 12}, {13, 15}}, true},
        {{{10, 13}, {13, 15}}, false}, // 13 is not below 13
        {{{13, 15}, {10, 12}}, true},  // whichever comes first
        {{{10, 20}, {12, 14}, {21, 22}}, true},
        {{{10, 20}, {12, 16}, {15, 22}}, false}, // every range meets every other
        {{{10, 12}}, false},                     // a single session
    };
    for (const auto& c : cases) {
        // The dates count up with the index, so the sessions stay in the order of the table. The
        // single digit after the zero allows nine ranges per case.
        std::vector<Input> inputs;
        for (std::size_t i = 0; i < c.ranges.size(); ++i)
            inputs.push_back(
                {std::to_string(i), "", "2024-05-0" + std::to_string(i + 1), c.ranges[i]});
        auto t = MetricTrend::across(inputs);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->rangesSeparate(), c.separate) << testing::PrintToString(c.ranges);
    }
}

TEST(TrendMetric, DescribesValuesInTheMetricsShape)
{
    const auto metrics = TrendSource::metrics({});
    struct Case {
        std::optional<ShotFieldKind> kind;
        double value;
        std::string text;
    };
    // A metric without a kind gets two decimals. A value that rounds to zero loses its minus sign,
    // a half is rounded up (2650.5 gives 2651), and a sided value rounds before the letter is
    // added, so -4.04 reads 4.0L.
    const Case cases[] = {
        {std::nullopt, 1.5, "1.50"},
        {std::nullopt, -0.004, "0.00"},
        {std::nullopt, 2.345, "2.35"},
        {ShotFieldKind::decimal({1, 3}, 1), 1.5, "1.5"},
        {ShotFieldKind::integer({1, 5}), 2650.5, "2651"},
        {ShotFieldKind::sided("R", "L", {1, 3}, 1), -4.04, "4.0L"},
    };
    for (const auto& c : cases) {
        TrendMetric metric{"m", "M", std::nullopt, c.kind, std::nullopt};
        EXPECT_EQ(metric.describe(c.value), c.text) << c.value;
    }
    // With no sessions the body metrics are still offered, and the tempo ratio comes first among
    // them.
    EXPECT_EQ(metrics[0].describe(1.5), "1.50");
}
