#include "AnalysisCore/PanelLayout.h"
#include "AnalysisCore/PanelNaming.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace AnalysisCore;
using SwingModel::NormalizedRect;
using SwingModel::SimField;
using SwingModel::SimFieldKind;
using Partners = std::vector<std::optional<std::size_t>>;

namespace {

const PanelLayout::Settings settings{0.5, 0.6, 3};

/// `count` boxes in a row, 0.1 wide and apart.
std::vector<NormalizedRect> row(std::size_t count, double y = 0.5)
{
    std::vector<NormalizedRect> boxes;
    for (std::size_t i = 0; i < count; ++i)
        boxes.push_back({0.1 * static_cast<double>(i) + 0.01, y, 0.08, 0.05});
    return boxes;
}

SimField field(std::string name, NormalizedRect rect, std::optional<std::string> unit = {})
{
    return {"ID-" + name + std::to_string(rect.x), std::move(name), std::move(unit),
            SimFieldKind::decimal({1, 3}, 1), rect};
}

TEST(PanelLayout, AlignmentNeedsEnoughMatches)
{
    EXPECT_EQ(PanelLayout::alignment({}, row(3), settings), std::nullopt);
    EXPECT_EQ(PanelLayout::alignment(row(3), {}, settings), std::nullopt);
    // At least three matches, even when both lists have two coinciding boxes.
    EXPECT_EQ(PanelLayout::alignment(row(2), row(2), settings), std::nullopt);
    EXPECT_EQ(PanelLayout::alignment(row(3), row(3), settings), (Partners{0, 1, 2}));
    EXPECT_EQ(PanelLayout::alignment(row(3), row(3), {0.5, std::nan(""), 3}), std::nullopt);

    // The larger of ceil(0.6 × the smaller list's length) and 3: a list of n boxes, of which
    // the first `matching` lie on the other list's row and the rest elsewhere, against m.
    const struct {
        std::size_t n, m, needed;
    } cases[] = {{4, 5, 3}, {10, 10, 6}, {7, 10, 5}, {10, 7, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " against " + std::to_string(c.m));
        for (const std::size_t matching : {c.needed - 1, c.needed}) {
            auto a = row(c.n);
            for (std::size_t i = matching; i < c.n; ++i)
                a[i].y = 0.9;
            const auto partners = PanelLayout::alignment(a, row(c.m), settings);
            ASSERT_EQ(partners.has_value(), matching == c.needed);
            for (std::size_t i = 0; partners && i < c.n; ++i)
                EXPECT_EQ((*partners)[i], i < matching ? std::optional(i) : std::nullopt);
        }
    }
}

TEST(PanelLayout, OverlapSharesAtTheThreshold)
{
    // Binary fractions keep the shares exact. A0 covers half of itself with B0; A1 lies inside
    // the larger B1 (share 1); A2 only touches B2; A3 coincides with B3.
    std::vector<NormalizedRect> a{{0, 0, 0.25, 0.125},
                                  {0.5, 0.5, 0.125, 0.125},
                                  {0, 0.75, 0.25, 0.25},
                                  {0.75, 0, 0.125, 0.125}};
    const std::vector<NormalizedRect> b{{0.125, 0, 0.5, 0.5},
                                        {0.25, 0.25, 0.5, 0.5},
                                        {0.25, 0.75, 0.25, 0.25},
                                        {0.75, 0, 0.125, 0.125}};
    EXPECT_EQ(PanelLayout::alignment(a, b, settings), (Partners{0, 1, std::nullopt, 3}));
    // Just under half: too few matches remain.
    a[0].x -= 1.0 / 1024;
    EXPECT_EQ(PanelLayout::alignment(a, b, settings), std::nullopt);
}

TEST(PanelLayout, BestOverlapsAreMatchedFirstAndTiesGoInListOrder)
{
    const std::vector<NormalizedRect> others{{0.5, 0.5, 0.1, 0.1}, {0.7, 0.5, 0.1, 0.1}};
    const NormalizedRect b0{0, 0, 0.1, 0.1};
    const NormalizedRect a1{0, 0.01, 0.1, 0.1}; // 0.9 of B0

    // A0 covers B0 by 0.8 and has no other partner: A1 takes B0 and A0 stays alone.
    std::vector<NormalizedRect> a{{0, 0.02, 0.1, 0.1}, a1, others[0], others[1]};
    std::vector<NormalizedRect> b{b0, {0, 0.6, 0.1, 0.1}, others[0], others[1]};
    EXPECT_EQ(PanelLayout::alignment(a, b, settings), (Partners{std::nullopt, 0, 2, 3}));

    // With B1 just below B0, which A0 covers by 0.6, A0 takes its next best free partner.
    a[0] = {0, 0.02, 0.1, 0.14};
    b[1] = {0, 0.1, 0.1, 0.1};
    EXPECT_EQ(PanelLayout::alignment(a, b, settings), (Partners{1, 0, 2, 3}));

    // Equal shares: the earlier box of A goes first and takes the earlier box of B.
    const std::vector<NormalizedRect> same{b0, b0, others[0], others[1]};
    EXPECT_EQ(PanelLayout::alignment(same, same, settings), (Partners{0, 1, 2, 3}));
}

TEST(PanelLayout, NamedCopiesOnlyWhatIsMissing)
{
    const auto boxes = row(4);
    const std::vector<SimField> donor{field("Ball speed", boxes[0], "mph"),
                                      field("Field 2", boxes[1], "deg"),
                                      field("Spin", boxes[2], "rpm"), field("Carry", boxes[3])};
    const std::vector<SimField> fields{field("Field 1", boxes[0]), field("Field 2", boxes[1]),
                                       field("Launch", boxes[2], "\u00b0"),
                                       field("", boxes[3], "m")};
    const auto result = PanelLayout::named(fields, donor, settings);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), 4u);
    EXPECT_EQ((*result)[0].name, "Ball speed");
    EXPECT_EQ((*result)[0].unit, "mph");
    // A donor's placeholder is never copied; its unit is.
    EXPECT_EQ((*result)[1].name, "Field 2");
    EXPECT_EQ((*result)[1].unit, "deg");
    // A detected name and unit stay.
    EXPECT_EQ((*result)[2].name, "Launch");
    EXPECT_EQ((*result)[2].unit, "\u00b0");
    // An empty name is unnamed.
    EXPECT_EQ((*result)[3].name, "Carry");
    EXPECT_EQ((*result)[3].unit, "m");
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ((*result)[i].id, fields[i].id);
        EXPECT_EQ((*result)[i].rect, fields[i].rect);
    }

    // Nothing to copy is no result, and neither is a layout that does not match.
    const std::vector<SimField> complete{field("A", boxes[0], "x"), field("B", boxes[1], "y"),
                                         field("C", boxes[2], "z")};
    EXPECT_EQ(PanelLayout::named(complete, donor, settings), std::nullopt);
    std::vector<SimField> elsewhere;
    for (const auto& box : row(4, 0.1))
        elsewhere.push_back(field("Field 1", box));
    EXPECT_EQ(PanelLayout::named(elsewhere, donor, settings), std::nullopt);
}

SwingModel::SessionRecord session(std::string id, std::string createdAt,
                                  std::optional<SwingModel::SimProfile> profile)
{
    return SwingModel::SessionRecord(std::move(id), "Range", "", std::nullopt, "/videos/a.mov",
                                     std::nullopt, std::nullopt, std::nullopt, std::move(profile),
                                     std::nullopt, createdAt, createdAt, std::nullopt);
}

SwingModel::SimProfile profile(std::int64_t width, std::int64_t height,
                               std::vector<SimField> fields)
{
    SwingModel::SimProfile p;
    p.name = "Range";
    p.authoredWidth = width;
    p.authoredHeight = height;
    p.fields = std::move(fields);
    return p;
}

std::vector<SimField> layout(const std::vector<std::string>& names)
{
    const auto boxes = row(names.size());
    std::vector<SimField> fields;
    for (std::size_t i = 0; i < names.size(); ++i)
        fields.push_back(field(names[i], boxes[i]));
    return fields;
}

std::vector<std::string> names(const std::optional<std::vector<SimField>>& fields)
{
    std::vector<std::string> result;
    if (fields)
        for (const auto& f : *fields)
            result.push_back(f.name);
    return result;
}

TEST(PanelNaming, NewestMatchingSessionLendsItsNames)
{
    const auto detected = layout({"Field 1", "Field 2", "Field 3"});
    const auto hd = *SwingModel::DisplaySize::make(3840, 2160);
    const std::vector<SwingModel::SessionRecord> sessions{
        session("OLD", "2024-05-01T08:00:00.000Z",
                profile(1920, 1080, layout({"Old speed", "Old launch", "Old spin"}))),
        session("NEW", "2024-06-01T08:00:00.000Z",
                profile(1920, 1080, layout({"Ball speed", "Launch", "Spin"}))),
        // The session being analysed never lends to itself, however new.
        session("SELF", "2024-07-01T08:00:00.000Z",
                profile(1920, 1080, layout({"Self", "Self", "Self"}))),
        // Placeholders only, portrait, empty, unauthored or absent layouts are skipped.
        session("PLACEHOLDERS", "2024-08-01T08:00:00.000Z",
                profile(1920, 1080, layout({"Field 1", "Field 2", "Field 3"}))),
        session("PORTRAIT", "2024-08-02T08:00:00.000Z",
                profile(1080, 1920, layout({"Tall", "Tall", "Tall"}))),
        session("EMPTY", "2024-08-03T08:00:00.000Z", profile(1920, 1080, {})),
        session("UNAUTHORED", "2024-08-04T08:00:00.000Z",
                profile(0, 1080, layout({"Zero", "Zero", "Zero"}))),
        session("NONE", "2024-08-05T08:00:00.000Z", std::nullopt),
    };
    EXPECT_EQ(names(PanelNaming::inherited(detected, hd, "SELF", sessions)),
              (std::vector<std::string>{"Ball speed", "Launch", "Spin"}));
    EXPECT_EQ(names(PanelNaming::inherited(detected, hd, std::nullopt, sessions)),
              (std::vector<std::string>{"Self", "Self", "Self"}));
    // The portrait session lends to a portrait video.
    EXPECT_EQ(names(PanelNaming::inherited(detected, *SwingModel::DisplaySize::make(1080, 1920),
                                           "SELF", sessions)),
              (std::vector<std::string>{"Tall", "Tall", "Tall"}));
    EXPECT_EQ(PanelNaming::inherited(detected, *SwingModel::DisplaySize::make(1000, 1000), "SELF",
                                     sessions),
              std::nullopt);
    EXPECT_EQ(PanelNaming::inherited(detected, hd, "SELF", {}), std::nullopt);
}

TEST(PanelNaming, ADonorWithNothingToGiveLetsTheNextOneTry)
{
    auto detected = layout({"Ball speed", "Launch", "Spin"});
    detected[0].unit = "mph";
    const auto hd = *SwingModel::DisplaySize::make(1920, 1080);
    auto newest = layout({"Speed", "Angle", "Rate"});
    auto older = layout({"Speed", "Angle", "Rate"});
    older[1].unit = "deg";
    const std::vector<SwingModel::SessionRecord> sessions{
        session("B", "2024-05-01T08:00:00.000Z", profile(1920, 1080, older)),
        session("A", "2024-06-01T08:00:00.000Z", profile(1920, 1080, newest)),
    };
    const auto result = PanelNaming::inherited(detected, hd, std::nullopt, sessions);
    ASSERT_TRUE(result);
    EXPECT_EQ(names(result), (std::vector<std::string>{"Ball speed", "Launch", "Spin"}));
    EXPECT_EQ((*result)[1].unit, "deg");

    // Sessions created at the same moment keep their order.
    const std::vector<SwingModel::SessionRecord> tied{
        session("X", "2024-06-01T08:00:00.000Z",
                profile(1920, 1080, layout({"First", "First", "First"}))),
        session("Y", "2024-06-01T08:00:00.000Z",
                profile(1920, 1080, layout({"Second", "Second", "Second"}))),
    };
    EXPECT_EQ(names(PanelNaming::inherited(layout({"Field 1", "Field 2", "Field 3"}), hd,
                                           std::nullopt, tied)),
              (std::vector<std::string>{"First", "First", "First"}));
}

} // namespace
