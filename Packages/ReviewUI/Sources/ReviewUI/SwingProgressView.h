#pragma once

#include "AnalysisCore/MetricTrend.h"
#include "AnalysisCore/TrendMetric.h"
#include "SwingModel/Club.h"

#include <QScrollArea>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace ReviewUI {

/// The sessions of one measure as a chart: a bar from the lowest to the highest value and a
/// point at the mean per session, drawn with QPainter (Qt Charts has no floating, rounded range
/// bar), one slot per session identifier so two sessions of one title stay two.
class TrendChart : public QWidget {
    Q_OBJECT
public:
    explicit TrendChart(QWidget* parent = nullptr);
    void setTrend(const AnalysisCore::MetricTrend& trend, const QString& unit);
    /// Where a point's mean is drawn, in the chart's coordinates; nothing for an unknown id.
    std::optional<QPointF> meanPosition(const std::string& sessionID) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Frame {
        QRectF plot;
        double low = 0;
        double high = 1;
        double y(double value) const;
        double x(std::size_t index, std::size_t count) const;
    };
    Frame frame() const;

    AnalysisCore::MetricTrend trend_;
    QString unit_;
};

/// The trends screen: pick a measure and a club, read whether the sessions differ, see them
/// charted and tabled. The trend of a measure and club is asked for once and kept until the
/// caller hands in a new way of building trends (when the library changed).
class SwingProgressView : public QScrollArea {
    Q_OBJECT
public:
    using TrendFunction = std::function<std::optional<AnalysisCore::MetricTrend>(
        const std::string& metricID, std::optional<SwingModel::Club> club)>;

    struct Inputs {
        std::vector<AnalysisCore::TrendMetric> metrics;
        std::vector<SwingModel::Club> clubs;
        std::string metricID;
        std::function<void(const std::string&)> onMetricID;
        std::optional<SwingModel::Club> club;
        std::function<void(std::optional<SwingModel::Club>)> onClub;
        std::int64_t untaggedSwings = 0;
        TrendFunction trend;
    };

    explicit SwingProgressView(Inputs inputs, QWidget* parent = nullptr);

    /// New metrics, clubs, counts and trends (the library changed): trends are asked again,
    /// and what they change is drawn again in place, keeping the scroll position and the
    /// pickers (with their focus) as they are.
    void setInputs(Inputs inputs);
    /// The caller's choice of measure and club (the two bindings).
    void setMetricID(const std::string& metricID);
    void setClub(std::optional<SwingModel::Club> club);

    /// The metric shown: the chosen one, else the first; nothing without metrics.
    const AnalysisCore::TrendMetric* shownMetric() const;
    TrendChart* chart() const { return chart_; }

private:
    const std::optional<AnalysisCore::MetricTrend>& trendOf(const std::string& metricID,
                                                            std::optional<SwingModel::Club> club);
    void rebuild();
    /// The pickers' entries and choices from the inputs, without calling back.
    void fillPickers();
    void refreshWarning();
    void refreshTrend();

    Inputs inputs_;
    std::map<std::pair<std::string, int>, std::optional<AnalysisCore::MetricTrend>> trends_;
    /// What the chart section shows: the metric and its trend.
    std::optional<std::pair<AnalysisCore::TrendMetric, std::optional<AnalysisCore::MetricTrend>>>
        charted_;
    QComboBox* metricPicker_ = nullptr;
    QComboBox* clubPicker_ = nullptr;
    QWidget* warning_ = nullptr;
    QLabel* warningText_ = nullptr;
    QVBoxLayout* chartSection_ = nullptr;
    TrendChart* chart_ = nullptr;
};

} // namespace ReviewUI
