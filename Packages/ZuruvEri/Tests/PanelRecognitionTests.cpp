#include "LaunchMonitorScreen.h"

#include "ZuruvEri/PanelReader.h"

#include "AnalysisCore/PanelFieldDetector.h"
#include "AnalysisCore/ShotReadingBuilder.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <sstream>

using namespace ZuruvEri;
using namespace ZuruvEriTest;
using SwingModel::NormalizedRect;

namespace {

TEST(PanelReaderPixels, RegionsBecomeWholePixelsInsideTheFrame)
{
    struct Case {
        NormalizedRect region;
        cv::Size frame;
        std::optional<cv::Rect> expected;
    };
    const Case cases[] = {
        // The lower right quarter as seen.
        {{0.5, 0.5, 0.5, 0.5}, {1920, 1080}, cv::Rect(960, 540, 960, 540)},
        {{0, 0, 1, 1}, {640, 360}, cv::Rect(0, 0, 640, 360)},
        // Fractional edges are pushed outwards.
        {{0.105, 0.105, 0.2, 0.2}, {100, 100}, cv::Rect(10, 10, 21, 21)},
        // Clipped to the frame where the region reaches past it.
        {{0.8, -0.25, 0.5, 0.5}, {100, 100}, cv::Rect(80, 0, 20, 25)},
        {{-1e300, -1e300, 2e300, 2e300}, {100, 50}, cv::Rect(0, 0, 100, 50)},
        // Nothing remains.
        {{1.0, 0.2, 0.3, 0.3}, {100, 100}, std::nullopt},
        {{0.2, -0.5, 0.3, 0.5}, {100, 100}, std::nullopt},
        {{0.2, 0.2, 0, 0.3}, {100, 100}, std::nullopt},
        {{NAN, 0.2, 0.3, 0.3}, {100, 100}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PanelReader::pixelRect(c.region, c.frame), c.expected)
            << c.region.x << "," << c.region.y << "," << c.region.width << "," << c.region.height;
}

TEST(PanelReaderPixels, TheMostConfidentLineWinsAndTheEarlierOnTies)
{
    using Line = TextRecognizer::Line;
    using R = PanelReader::Recognition;
    EXPECT_EQ(PanelReader::strongest({}), (R{"", 0}));
    EXPECT_EQ(PanelReader::strongest({Line{"12.1", {}, 0.5}, Line{"152.3", {}, 0.9}}),
              (R{"152.3", 0.9}));
    EXPECT_EQ(PanelReader::strongest({Line{"a", {}, 0.7}, Line{"b", {}, 0.7}, Line{"c", {}, 0.2}}),
              (R{"a", 0.7}));
}

class PanelRecognition : public ::testing::Test {
protected:
    static void SetUpTestSuite() { recognizer_ = new TextRecognizer; }
    static void TearDownTestSuite() { delete recognizer_; }

    static cv::Mat screen(const std::vector<std::string>& values, bool light = false,
                          double scale = 1)
    {
        return cv::imread(screenImage(values, light, scale).string(), cv::IMREAD_COLOR);
    }

    /// One frame of the screen size drawn by `graph`.
    static cv::Mat drawnScreen(const std::string& graph)
    {
        std::ostringstream input;
        input << "color=c=black:s=" << screenWidth << "x" << screenHeight;
        return cv::imread(drawnFixture(input.str(), graph, "-frames:v 1", "png").string(),
                          cv::IMREAD_COLOR);
    }

    /// The fields the survey of `frame` finds, as if the screen showed it on three frames.
    static std::vector<AnalysisCore::DetectedField> surveyedFields(const cv::Mat& frame)
    {
        const auto items = PanelReader::surveyFrame(*recognizer_, frame, {{0, 0, 1, 1}});
        return AnalysisCore::PanelFieldDetector::fields(
            std::vector<std::vector<PanelReader::SurveyItem>>(3, items), {0.6, 0.5, 0.35, 2});
    }

    static TextRecognizer* recognizer_;
};
TextRecognizer* PanelRecognition::recognizer_ = nullptr;

TEST_F(PanelRecognition, ReadsEveryFieldExactly)
{
    struct Case {
        const char* name;
        bool light;
        double scale;
    };
    // Light on dark as screens usually are, dark on light, and the screen nearer or further
    // (digits from about 15 to 45 pixels tall): every crop is scaled to one text height, and the
    // reading must not depend on where it started.
    const Case cases[] = {{"dark", false, 1},
                          {"light", true, 1},
                          {"distant", false, 0.5},
                          {"further", false, 0.75},
                          {"closer", false, 1.5}};
    const auto& values = screenShots()[0];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frame = screen(values, c.light, c.scale);
        ASSERT_FALSE(frame.empty());
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto r =
                PanelReader::readField(*recognizer_, frame, valueRect(screenFields()[i]));
            EXPECT_EQ(r.text, values[i]) << screenFields()[i].caption;
            EXPECT_GT(r.confidence, 0.5);
            EXPECT_LE(r.confidence, 1.0);
        }
    }
}

TEST_F(PanelRecognition, FieldsOutsideTheFrameOrOverEmptyPanelGiveNothing)
{
    const auto frame = screen(screenShots()[0]);
    ASSERT_FALSE(frame.empty());
    const NormalizedRect outside{1.2, 0.1, 0.2, 0.1}, empty{0.3, 0.85, 0.2, 0.1};
    EXPECT_EQ(PanelReader::readField(*recognizer_, frame, outside), PanelReader::Recognition{});
    EXPECT_EQ(PanelReader::readField(*recognizer_, frame, empty).text, "");
}

TEST_F(PanelRecognition, SurveyFindsEachValueWhereItIsDrawn)
{
    const auto& values = screenShots()[1];
    const auto frame = screen(values);
    ASSERT_FALSE(frame.empty());
    // The whole frame, and the right half plus a region half outside it (boxes still land where
    // the text is).
    const std::vector<std::vector<NormalizedRect>> searches = {
        {{0, 0, 1, 1}}, {{0.6, 0, 0.4, 1}, {0.6, 0.4, 0.8, 0.8}}};
    for (std::size_t s = 0; s < searches.size(); ++s) {
        SCOPED_TRACE(s);
        const auto items = PanelReader::surveyFrame(*recognizer_, frame, searches[s]);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto& field = screenFields()[i];
            const auto area = valueRect(field);
            const bool inSearch = s == 0 || field.x > 0.6 * screenWidth;
            const auto found = std::find_if(items.begin(), items.end(), [&](const auto& item) {
                const double cx = item.rect.x + item.rect.width / 2;
                const double cy = item.rect.y + item.rect.height / 2;
                return cx > area.x && cx < area.maxX() && cy > area.y && cy < area.maxY();
            });
            if (!inSearch) {
                EXPECT_EQ(found, items.end()) << field.caption;
                continue;
            }
            ASSERT_NE(found, items.end()) << field.caption;
            EXPECT_EQ(found->text, values[i]);
            EXPECT_GT(found->confidence, 0.5);
            // The box hugs the digits: about the font's height, starting near the drawn x.
            EXPECT_NEAR(found->rect.x * screenWidth, field.x, 6);
            EXPECT_NEAR(found->rect.height * screenHeight, valueFontSize * 0.75, 8);
        }
        // Captions are lines of their own.
        const auto caption = std::find_if(items.begin(), items.end(),
                                          [](const auto& item) { return item.text == "OFFLINE"; });
        EXPECT_NE(caption, items.end());
    }
}

TEST_F(PanelRecognition, ABoxTakingTheLastPixelsOfTheValueBesideReadsOnlyItsOwn)
{
    // Two values drawn close together, as a screen's neighbouring fields may be; the box of the
    // right one, padded, takes in the last few pixel columns of the left one's final 9.
    struct Case {
        const char* what;
        bool light;
        int taken; // columns of the neighbour inside the box
    };
    const Case cases[] = {{"three columns", false, 3},
                          {"three columns, dark on light", true, 3},
                          {"five columns", false, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream graph, input;
        graph << "drawbox=x=0:y=0:w=iw:h=ih:t=fill:color=" << (c.light ? "0xe8ecf0" : "0x1c2430")
              << ',' << drawText("141.9", 80, 100, valueFontSize, c.light ? "0x101418" : "white")
              << ',' << drawText("214.8", 206, 100, valueFontSize, c.light ? "0x101418" : "white");
        input << "color=c=black:s=" << screenWidth << "x" << screenHeight;
        const auto frame =
            cv::imread(drawnFixture(input.str(), graph.str(), "-frames:v 1", "png").string(),
                       cv::IMREAD_GRAYSCALE);
        ASSERT_FALSE(frame.empty());
        // Where each value's ink ends, column by column along their row.
        const auto inked = [&](int x) {
            const cv::Mat column = frame(cv::Rect(x, 100, 1, valueFontSize));
            double least = 0, most = 0;
            cv::minMaxLoc(column, &least, &most);
            return c.light ? least < 128 : most > 128;
        };
        int leftEnds = 205, rightEnds = 400;
        while (leftEnds > 80 && !inked(leftEnds))
            --leftEnds;
        while (rightEnds > 206 && !inked(rightEnds))
            --rightEnds;
        int rightStarts = leftEnds + 1;
        while (!inked(rightStarts))
            ++rightStarts;
        ASSERT_GT(rightStarts - leftEnds, c.taken) << "the values must stand apart";
        const int left = leftEnds - c.taken + 1, right = rightEnds + 14;
        // A quarter pixel in, so that the box starts at that column whatever the rounding.
        const NormalizedRect box{(left + 0.25) / screenWidth, 86.0 / screenHeight,
                                 (right - left - 0.5) / screenWidth,
                                 (valueFontSize + 28.0) / screenHeight};
        EXPECT_EQ(PanelReader::readField(*recognizer_, frame, box).text, "214.8");
    }
}

TEST_F(PanelRecognition, AWallBesideTheScreenJoinsNoValue)
{
    // A 240 fps recording: the screen's right edge and its dark bezel near the frame's edge, and
    // beside the bezel a strip of lighter wall 24 × 87 px, three times as tall as the digits,
    // reaching from the value's baseline down past its unit. The value stands so near the edge
    // that its padded box reaches past it: the crop read from it ends at the frame's edge.
    constexpr int width = 1280, height = 720, stripLeft = 1256;
    std::ostringstream graph, input;
    graph << "drawbox=x=0:y=0:w=iw:h=ih:t=fill:color=0x2a2c2a"
          << ",drawbox=x=620:y=160:w=636:h=380:t=fill:color=0x0a0a0c"
          << ",drawbox=x=640:y=180:w=610:h=340:t=fill:color=0x1c2430"
          << ",drawbox=x=" << stripLeft << ":y=312:w=24:h=87:t=fill:color=0xa8aca4" << ','
          << drawText("CARRY", 1136, 268, captionFontSize, "0xb0b8c0") << ','
          << drawText("17.1R", 1136, 300, valueFontSize, "white") << ','
          << drawText("YDS", 1136, 352, captionFontSize, "0xb0b8c0");
    input << "color=c=black:s=" << width << "x" << height;
    const auto frame = cv::imread(
        drawnFixture(input.str(), graph.str(), "-frames:v 1", "png").string(), cv::IMREAD_COLOR);
    ASSERT_FALSE(frame.empty());

    // The whole frame, as the first look searches it, and the tiles of the second look.
    const std::vector<std::vector<NormalizedRect>> searches = {
        {{0, 0, 1, 1}}, AnalysisCore::PanelFieldDetector::searchGrid(3, 0.25)};
    for (const auto& regions : searches) {
        SCOPED_TRACE(regions.size());
        const auto items = PanelReader::surveyFrame(*recognizer_, frame, regions);
        const auto value = std::find_if(items.begin(), items.end(),
                                        [](const auto& item) { return item.text == "17.1R"; });
        ASSERT_NE(value, items.end());
        EXPECT_LT(value->rect.maxX() * width, stripLeft);
        EXPECT_LT(value->rect.height * height, 2 * valueFontSize);

        const auto fields = AnalysisCore::PanelFieldDetector::fields(
            std::vector<std::vector<PanelReader::SurveyItem>>(5, items), {0.6, 0.5, 0.35, 2});
        for (const auto& field : fields) {
            SCOPED_TRACE(field.sample);
            EXPECT_GE(field.rect.x, 0);
            EXPECT_GE(field.rect.y, 0);
        }
        const auto carry = std::find_if(fields.begin(), fields.end(),
                                        [](const auto& field) { return field.sample == "17.1R"; });
        ASSERT_NE(carry, fields.end());
        EXPECT_EQ(carry->label, "Carry");
        EXPECT_EQ(carry->unit, "Yds");
        EXPECT_GT(carry->rect.maxX(), 1);
        EXPECT_EQ(PanelReader::readField(*recognizer_, frame, carry->rect, carry->kind).text,
                  "17.1R");
    }
}

TEST_F(PanelRecognition, AValueIsReadAsAValueOfItsFieldsShapeWhateverTheMargin)
{
    // In bold type a zero beside a point, a comma or a side letter looks to the recogniser much
    // like the letter O, and nothing around it tells them apart: a crop a few pixels taller or
    // shorter tips it either way. Read as a value of its field's shape, it is a zero on every
    // margin.
    const std::vector<std::string> values = {"0.5R", "10.5", "0,5", "0.0", "20L", "0.5L", "30.0R"};
    const auto placeOf = [](std::size_t i) {
        return cv::Point(80 + 300 * static_cast<int>(i % 3), 60 + 150 * static_cast<int>(i / 3));
    };
    const cv::Point captionPlace(680, 400);
    // From a snug crop to one with nearly half the text's height above and below it.
    struct Margin {
        int side, above, below;
    };
    const Margin margins[] = {{4, 2, 2},    {10, 3, 3},  {16, 4, 4},   {4, 5, 5},
                              {10, 6, 6},   {16, 7, 7},  {4, 8, 8},    {10, 9, 9},
                              {16, 10, 10}, {4, 11, 11}, {10, 12, 12}, {16, 13, 13}};
    for (const bool light : {false, true}) {
        SCOPED_TRACE(light ? "dark on light" : "light on dark");
        const std::string ink = light ? "0x101418" : "white";
        std::ostringstream graph, input;
        graph << "drawbox=x=0:y=0:w=iw:h=ih:t=fill:color=" << (light ? "0xe8ecf0" : "0x1c2430");
        for (std::size_t i = 0; i < values.size(); ++i)
            graph << ','
                  << drawText(values[i], placeOf(i).x, placeOf(i).y, valueFontSize, ink, {},
                              screenBoldFont);
        graph << ','
              << drawText("OFFLINE", captionPlace.x, captionPlace.y, valueFontSize, ink, {},
                          screenBoldFont);
        input << "color=c=black:s=" << screenWidth << "x" << screenHeight;
        const auto frame =
            cv::imread(drawnFixture(input.str(), graph.str(), "-frames:v 1", "png").string(),
                       cv::IMREAD_GRAYSCALE);
        ASSERT_FALSE(frame.empty());

        // Where each text's ink lies on the picture: the margins are counted from it.
        const auto inkAt = [&](cv::Point place) {
            const cv::Rect area(place.x - 10, place.y - 10, 260, valueFontSize + 40);
            cv::Mat inked;
            cv::threshold(frame(area), inked, 128, 255,
                          light ? cv::THRESH_BINARY_INV : cv::THRESH_BINARY);
            return cv::boundingRect(inked) + area.tl();
        };
        const auto around = [](const cv::Rect& box, const Margin& m) {
            return NormalizedRect{static_cast<double>(box.x - m.side) / screenWidth,
                                  static_cast<double>(box.y - m.above) / screenHeight,
                                  static_cast<double>(box.width + 2 * m.side) / screenWidth,
                                  static_cast<double>(box.height + m.above + m.below) /
                                      screenHeight};
        };
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto kind = AnalysisCore::ShotFieldKind::inferred(values[i]);
            ASSERT_TRUE(kind) << values[i];
            const auto box = inkAt(placeOf(i));
            for (const auto& m : margins)
                EXPECT_EQ(PanelReader::readField(*recognizer_, frame, around(box, m), kind).text,
                          values[i])
                    << "margins " << m.side << ", " << m.above << ", " << m.below;
        }

        // The next crop read without a shape may hold any text again.
        EXPECT_EQ(
            PanelReader::readField(*recognizer_, frame, around(inkAt(captionPlace), margins[4]))
                .text,
            "OFFLINE");
    }
}

TEST_F(PanelRecognition, ASidedOneReadAsALetterIsFoundAndReadAsOne)
{
    // A session's screen in bold type, its offline value 1.5R. At these sizes the recogniser
    // takes the flagged 1 for an L: in the survey the field is found from, or in a box drawn by
    // hand around the value. The field is found, and the box taken, as a sided value all the
    // same, and the vote over what was read counts every text as 1.5 right.
    struct Case {
        int size;
        bool misreadInSurvey; // else in the box drawn by hand
    };
    const Case cases[] = {{36, false}, {40, false}, {58, true}};
    const auto sided = AnalysisCore::ShotFieldKind::sided("R", "L", {1, 3}, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        std::ostringstream graph;
        graph << "drawbox=x=0:y=0:w=iw:h=ih:t=fill:color=0x1c2430" << ','
              << drawText("OFFLINE", 380, 150, captionFontSize, "0xb0b8c0", {}, screenBoldFont)
              << ',' << drawText("1.5R", 380, 182, c.size, "white", {}, screenBoldFont) << ','
              << drawText("YDS", 380, 182 + c.size + 12, captionFontSize, "0xb0b8c0", {},
                          screenBoldFont);
        const auto frame = drawnScreen(graph.str());
        ASSERT_FALSE(frame.empty());

        const auto fields = surveyedFields(frame);
        const auto offline = std::find_if(fields.begin(), fields.end(), [](const auto& field) {
            return field.label == "Offline";
        });
        ASSERT_NE(offline, fields.end());
        EXPECT_EQ(offline->unit, "Yds");
        EXPECT_EQ(offline->kind, sided);

        // The same box drawn by hand: read before its shape is known, then inferred from it.
        const auto drawn = PanelReader::readField(*recognizer_, frame, offline->rect);
        EXPECT_EQ(AnalysisCore::ShotFieldKind::inferred(drawn.text), sided);
        EXPECT_EQ(c.misreadInSurvey ? offline->sample : drawn.text, "L.5R");

        const auto read = PanelReader::readField(*recognizer_, frame, offline->rect, offline->kind);
        const auto reading = AnalysisCore::ShotReadingBuilder::reading(
            "offline", "Offline", offline->unit, offline->kind, offline->rect,
            {offline->sample, drawn.text, read.text}, {0.5, drawn.confidence, read.confidence});
        EXPECT_EQ(reading.state, SwingModel::ShotReading::State::read);
        EXPECT_EQ(reading.rawString, "1.5R");
        EXPECT_EQ(reading.value, 1.5);
        EXPECT_EQ(reading.suffix, "R");
        EXPECT_EQ(reading.agreedFrames, 3);
    }
}

TEST_F(PanelRecognition, AValueIsReadExactlyAtEveryTextHeight)
{
    // A screen's side value, once misread with a stray separator beside the point at the one
    // height the reader scales text to, and read right a few pixels taller or shorter. Drawn from
    // a distant screen's small digits to a near one's large, in regular and bold type, light on
    // dark and dark on light, each in a box with a third of the text's height around it.
    const std::vector<std::string> values = {"19.4L", "19,4L"};
    const int sizes[] = {12, 14, 16, 18, 20, 22, 24, 27, 30, 33, 36, 40, 44, 48, 52, 56, 60};
    const auto row = [&](std::size_t i) {
        int y = 20;
        for (std::size_t k = 0; k < i; ++k)
            y += sizes[k] * 3 / 2;
        return y;
    };
    constexpr int width = 640, height = 1100;
    for (const char* font : {screenFont, screenBoldFont}) {
        for (const bool light : {false, true}) {
            SCOPED_TRACE(testing::Message() << font << (light ? ", dark on light" : ""));
            const std::string ink = light ? "0x101418" : "white";
            std::ostringstream graph, input;
            graph << "drawbox=x=0:y=0:w=iw:h=ih:t=fill:color=" << (light ? "0xe8ecf0" : "0x1c2430");
            for (std::size_t v = 0; v < values.size(); ++v)
                for (std::size_t i = 0; i < std::size(sizes); ++i)
                    graph << ','
                          << drawText(values[v], 40 + 300 * static_cast<int>(v), row(i), sizes[i],
                                      ink, {}, font);
            input << "color=c=black:s=" << width << "x" << height;
            const auto frame =
                cv::imread(drawnFixture(input.str(), graph.str(), "-frames:v 1", "png").string(),
                           cv::IMREAD_GRAYSCALE);
            ASSERT_FALSE(frame.empty());
            for (std::size_t v = 0; v < values.size(); ++v) {
                const auto kind = AnalysisCore::ShotFieldKind::inferred(values[v]);
                ASSERT_TRUE(kind);
                for (std::size_t i = 0; i < std::size(sizes); ++i) {
                    const int size = sizes[i];
                    const cv::Rect area(30 + 300 * static_cast<int>(v), row(i) - size / 4, 280,
                                        size * 3 / 2);
                    cv::Mat inked;
                    cv::threshold(frame(area), inked, 128, 255,
                                  light ? cv::THRESH_BINARY_INV : cv::THRESH_BINARY);
                    const cv::Rect box = cv::boundingRect(inked) + area.tl();
                    const int margin = std::max(2, box.height / 3);
                    const NormalizedRect field{static_cast<double>(box.x - margin) / width,
                                               static_cast<double>(box.y - margin) / height,
                                               static_cast<double>(box.width + 2 * margin) / width,
                                               static_cast<double>(box.height + 2 * margin) /
                                                   height};
                    EXPECT_EQ(PanelReader::readField(*recognizer_, frame, field, kind).text,
                              values[v])
                        << "font size " << size << ", digits " << box.height << " px tall";
                }
            }
        }
    }
}

TEST_F(PanelRecognition, AnEightReadAsADollarAndASideWithADecimalCommaAreReadAsTheirValues)
{
    // A club speed of 81.1 whose 8 the recogniser takes for a $, and a side of 14.9L on a screen
    // that writes a decimal comma, in regular and bold type. The survey finds both fields with
    // their shapes, the fields are read in their boxes, and the vote counts 81.1 and 14.9 left.
    struct Expected {
        const char* label;
        const char* drawn;
        AnalysisCore::ShotFieldKind kind;
        const char* normalised;
        double value;
        std::optional<std::string> suffix;
    };
    const Expected expected[] = {
        {"Club speed", "$1.1", AnalysisCore::ShotFieldKind::decimal({1, 4}, 1), "81.1", 81.1,
         std::nullopt},
        {"Side", "14,9L", AnalysisCore::ShotFieldKind::sided("R", "L", {1, 4}, 1), "14.9L", -14.9,
         "L"},
    };
    for (const char* font : {screenFont, screenBoldFont}) {
        SCOPED_TRACE(font);
        std::ostringstream graph;
        graph << "drawbox=x=0:y=0:w=iw:h=ih:t=fill:color=0x1c2430";
        for (std::size_t i = 0; i < std::size(expected); ++i) {
            const int x = 80 + 400 * static_cast<int>(i);
            graph << ','
                  << drawText(i == 0 ? "CLUB SPEED" : "SIDE", x, 150, captionFontSize, "0xb0b8c0",
                              {}, font)
                  << ',' << drawText(expected[i].drawn, x, 182, valueFontSize, "white", {}, font)
                  << ','
                  << drawText(i == 0 ? "MPH" : "YDS", x, 182 + valueFontSize + 12, captionFontSize,
                              "0xb0b8c0", {}, font);
        }
        const auto frame = drawnScreen(graph.str());
        ASSERT_FALSE(frame.empty());

        const auto fields = surveyedFields(frame);
        for (const auto& e : expected) {
            SCOPED_TRACE(e.label);
            const auto field = std::find_if(fields.begin(), fields.end(),
                                            [&](const auto& f) { return f.label == e.label; });
            ASSERT_NE(field, fields.end());
            EXPECT_EQ(field->kind, e.kind);
            const auto read = PanelReader::readField(*recognizer_, frame, field->rect, field->kind);
            const auto reading = AnalysisCore::ShotReadingBuilder::reading(
                "field", e.label, field->unit, field->kind, field->rect, {field->sample, read.text},
                {0.7, read.confidence});
            EXPECT_EQ(reading.state, SwingModel::ShotReading::State::read)
                << field->sample << " and " << read.text;
            EXPECT_EQ(reading.rawString, e.normalised);
            EXPECT_EQ(reading.value, e.value);
            EXPECT_EQ(reading.suffix, e.suffix);
            EXPECT_EQ(reading.agreedFrames, 2);
        }
    }
}

TEST_F(PanelRecognition, AValueWithADecimalCommaIsOneTextInEveryTypeface)
{
    // A decimal comma hangs below the middle of the digits beside it. In a monospaced face (each
    // sign a digit's width apart) and in a screen face of Helvetica's shapes, the survey cut such
    // values at the comma ("14,1L" into 14 and 1L, "3,7L" into 3, and 7L), so their fields were
    // found with the wrong shape and read as the wrong number.
    struct Face {
        const char* font;
        int size;
    };
    const Face faces[] = {
        {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 16},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 40},
        {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", 40},
        {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", 48},
        {screenFont, 40},
    };
    struct Expected {
        const char* drawn;
        AnalysisCore::ShotFieldKind kind;
        const char* normalised;
        double value;
    };
    const Expected expected[] = {
        {"14,1L", AnalysisCore::ShotFieldKind::sided("R", "L", {1, 4}, 1), "14.1L", -14.1},
        {"0,1R", AnalysisCore::ShotFieldKind::sided("R", "L", {1, 3}, 1), "0.1R", 0.1},
        {"3,7L", AnalysisCore::ShotFieldKind::sided("R", "L", {1, 3}, 1), "3.7L", -3.7},
        {"104,1", AnalysisCore::ShotFieldKind::decimal({2, 5}, 1), "104.1", 104.1},
    };
    for (const auto& face : faces) {
        SCOPED_TRACE(std::string(face.font) + " " + std::to_string(face.size));
        std::ostringstream graph;
        graph << "drawbox=x=0:y=0:w=iw:h=ih:t=fill:color=0x1c2430";
        for (std::size_t i = 0; i < std::size(expected); ++i)
            graph << ','
                  << drawText(expected[i].drawn, 80 + 220 * static_cast<int>(i), 182, face.size,
                              "white", {}, face.font);
        const auto frame = drawnScreen(graph.str());
        ASSERT_FALSE(frame.empty());

        const auto fields = surveyedFields(frame);
        EXPECT_EQ(fields.size(), std::size(expected));
        for (std::size_t i = 0; i < std::size(expected) && fields.size() == std::size(expected);
             ++i) {
            const auto& e = expected[i];
            const auto& field = fields[i];
            SCOPED_TRACE(e.drawn);
            EXPECT_EQ(field.sample, e.drawn);
            EXPECT_EQ(field.kind, e.kind);
            // The whole value lies in its field's box.
            EXPECT_LE(field.rect.x * screenWidth, 80 + 220 * static_cast<double>(i));
            const auto read = PanelReader::readField(*recognizer_, frame, field.rect, field.kind);
            const auto reading = AnalysisCore::ShotReadingBuilder::reading(
                "field", e.drawn, std::nullopt, field.kind, field.rect, {field.sample, read.text},
                {0.7, read.confidence});
            EXPECT_EQ(reading.state, SwingModel::ShotReading::State::read)
                << field.sample << " and " << read.text;
            EXPECT_EQ(reading.rawString, e.normalised);
            EXPECT_EQ(reading.value, e.value);
        }
    }
}

} // namespace
