#include "ScreenTestSupport.h"
#include "WidgetTestEnvironment.h"

#include "ReviewUI/SwingProgressView.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>

#include <gtest/gtest.h>

using AnalysisCore::MetricTrend;
using AnalysisCore::TrendMetric;
using ReviewUI::SwingProgressView;
using ScreenTest::settle;
using ScreenTest::shown;
using ScreenTest::textOf;

namespace {

const TrendMetric ballSpeed{"ball speed", "Ball speed", "mph",
                            AnalysisCore::ShotFieldKind::decimal({1, 3}, 1), std::nullopt};
const TrendMetric tempo{"tempo.ratio", "Tempo ratio", ": 1", std::nullopt, std::nullopt};

/// Sessions by id with their values; the trend is built by the real statistics.
using Values = std::vector<MetricTrend::Input>;

class ProgressTest : public ::testing::Test {
protected:
    std::map<std::string, Values> values; // by metric id
    std::vector<std::pair<std::string, std::optional<SwingModel::Club>>> asked;
    std::vector<std::string> chosenMetrics;
    SwingProgressView::Inputs inputs;
    std::unique_ptr<SwingProgressView> view;

    void SetUp() override
    {
        inputs.metrics = {ballSpeed, tempo};
        inputs.clubs = {SwingModel::Club::driver, SwingModel::Club::sevenIron};
        inputs.metricID = "ball speed";
        inputs.onMetricID = [this](const std::string& id) { chosenMetrics.push_back(id); };
        inputs.trend = [this](const std::string& id, std::optional<SwingModel::Club> club) {
            asked.emplace_back(id, club);
            return MetricTrend::across(values[id]);
        };
    }
    void show()
    {
        view = std::make_unique<SwingProgressView>(inputs);
        view->resize(800, 900);
        view->show();
    }
    QString at(const char* name) { return textOf(view->widget(), name); }
    QStringList cells()
    {
        QApplication::processEvents(); // new rows show on the next turn of the loop
        QStringList out;
        auto found = view->widget()->findChildren<QLabel*>("trendCell");
        std::sort(found.begin(), found.end(), [](QLabel* a, QLabel* b) {
            const QPoint pa = a->mapTo(a->window(), QPoint()), pb = b->mapTo(b->window(), QPoint());
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
        for (auto* l : found)
            if (shown(l))
                out << l->text();
        return out;
    }
};

TEST_F(ProgressTest, OnePointPerSessionWithDataAndANoteForTheRest)
{
    values["ball speed"] = {{"S1", "Range", "2026-05-01T09:00:00.000Z", {150, 152, 151}},
                            {"S2", "Range", "2026-05-08T09:00:00.000Z", {160, 162}},
                            {"S3", "Lesson", "2026-05-03T09:00:00.000Z", {}},
                            {"S4", "Lesson", "2026-05-04T09:00:00.000Z", {}}};
    show();
    // Two sessions of one title are two points, oldest first.
    EXPECT_EQ(cells(), (QStringList{"Range", "3", "151.0", "150.0–152.0", "Range", "2", "161.0",
                                    "160.0–162.0"}));
    auto* chart = view->chart();
    ASSERT_NE(chart, nullptr);
    const auto first = chart->meanPosition("S1");
    const auto second = chart->meanPosition("S2");
    ASSERT_TRUE(first && second);
    EXPECT_LT(first->x(), second->x());
    EXPECT_GT(first->y(), second->y()); // the faster session is drawn higher
    EXPECT_FALSE(chart->meanPosition("S3"));
    const QImage picture = chart->grab().toImage();
    EXPECT_EQ(picture.pixelColor(second->toPoint()), chart->palette().color(QPalette::Highlight));
    EXPECT_EQ(at("leftOutNote"), "2 sessions had nothing to read for this and are left out "
                                 "rather than drawn at zero.");
    EXPECT_EQ(at("verdictHeadline"), "These sessions are not all alike");
}

TEST_F(ProgressTest, TheVerdictSaysWhetherTheSessionsDiffer)
{
    struct Case {
        Values values;
        const char* headline;
    };
    const Case cases[] = {
        {{{"A", "a", "1", {1, 2}}}, "One session. There is nothing to compare it against yet."},
        {{{"A", "a", "1", {1, 2}}, {"B", "b", "2", {2, 3}}}, "These sessions overlap"},
        {{{"A", "a", "1", {1, 2}}, {"B", "b", "2", {2.5, 3}}}, "These sessions are not all alike"},
    };
    for (const auto& c : cases) {
        values["ball speed"] = c.values;
        show();
        EXPECT_EQ(at("verdictHeadline"), c.headline);
        EXPECT_TRUE(at("leftOutNote").isEmpty());
    }
    values["ball speed"] = {{"A", "a", "1", {}}};
    show();
    EXPECT_EQ(at("nothingRead"), "Nothing was read for this measurement.");
    EXPECT_EQ(view->chart(), nullptr);
}

TEST_F(ProgressTest, ATrendIsAskedOnceUntilTheLibraryChanges)
{
    values["ball speed"] = {{"A", "a", "1", {150}}};
    values["tempo.ratio"] = {{"A", "a", "1", {3.1}}, {"B", "b", "2", {2.9}}};
    show();
    auto* metrics = view->widget()->findChild<QComboBox*>("metricPicker");
    metrics->setCurrentIndex(1);
    EXPECT_EQ(chosenMetrics, std::vector<std::string>{"tempo.ratio"});
    EXPECT_EQ(cells().size(), 8);
    metrics->setCurrentIndex(0);
    metrics->setCurrentIndex(1);
    view->widget()->findChild<QComboBox*>("clubPicker")->setCurrentIndex(2);
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked.back(),
              std::make_pair(std::string("tempo.ratio"),
                             std::optional<SwingModel::Club>(SwingModel::Club::sevenIron)));
    // Tempo has no field format: two decimals.
    view->setClub(std::nullopt);
    EXPECT_EQ(cells()[2], "3.10");
    view->setInputs(inputs);
    EXPECT_EQ(asked.size(), 4u);
}

TEST_F(ProgressTest, PickersWarningsAndTheEmptyScreen)
{
    values["ball speed"] = {{"A", "a", "1", {150}}};
    inputs.metricID = "no such metric";
    inputs.untaggedSwings = 1;
    show();
    EXPECT_EQ(view->shownMetric()->id, "ball speed");
    EXPECT_EQ(view->widget()->findChild<QComboBox*>("clubPicker")->itemText(0), "Every club");
    EXPECT_TRUE(shown(view->widget()->findChild<QWidget*>("clubWarning")));
    EXPECT_TRUE(at("clubWarningText").startsWith("1 swing has no club on them, so this mixes"));
    inputs.untaggedSwings = 2;
    show();
    EXPECT_TRUE(at("clubWarningText").startsWith("2 swings have no club on them"));
    view->setClub(SwingModel::Club::driver);
    EXPECT_FALSE(shown(view->widget()->findChild<QWidget*>("clubWarning")));
    inputs.untaggedSwings = 0;
    show();
    EXPECT_FALSE(shown(view->widget()->findChild<QWidget*>("clubWarning")));

    inputs.metrics.clear();
    show();
    EXPECT_EQ(at("emptyTitle"), "Nothing to plot yet");
    EXPECT_EQ(view->widget()->findChild<QComboBox*>("metricPicker"), nullptr);
    EXPECT_TRUE(at("nothingRead").isEmpty());
}

TEST_F(ProgressTest, ALibraryChangeRedrawsOnlyWhatItChangesAndKeepsTheScrollPosition)
{
    for (int i = 0; i < 20; ++i)
        values["ball speed"].push_back({"S" + std::to_string(i),
                                        "Session " + std::to_string(i),
                                        "2026-05-" + std::to_string(10 + i) + "T09:00:00.000Z",
                                        {150.0 + i, 151.0 + i}});
    show();
    view->resize(800, 500);
    settle();
    QScrollBar* scroll = view->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 300);
    scroll->setValue(scroll->maximum());
    const int position = scroll->value();
    auto* metrics = view->widget()->findChild<QComboBox*>("metricPicker");
    metrics->setFocus();
    const QPointer<QComboBox> picker = metrics;
    const QPointer<QWidget> chart = view->chart();

    // The analysis reloads the library while nothing shown changes: all stays as it is.
    for (int reload = 0; reload < 3; ++reload) {
        view->setInputs(inputs);
        settle();
    }
    EXPECT_EQ(scroll->value(), position);
    EXPECT_TRUE(chart && shown(chart));
    EXPECT_TRUE(picker && view->focusWidget() == picker);

    // A new reading and a new untagged swing: the table and the warning follow in place.
    values["ball speed"].back().values.push_back(175);
    inputs.untaggedSwings = 3;
    view->setInputs(inputs);
    settle();
    EXPECT_EQ(scroll->value(), position);
    EXPECT_TRUE(picker && view->focusWidget() == picker);
    EXPECT_TRUE(at("clubWarningText").startsWith("3 swings have no club on them"));
    EXPECT_EQ(cells().mid(cells().size() - 4),
              (QStringList{"Session 19", "3", "171.3", "169.0–175.0"}));
}

} // namespace
