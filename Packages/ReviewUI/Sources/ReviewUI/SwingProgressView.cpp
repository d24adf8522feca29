/*
 * Shows how one measurement moves from session to session, as a verdict in words, a painted chart
 * and a table, filtered by metric and club. `rebuild` lays out the fixed frame, and `refreshTrend`
 * refills the part below the pickers whenever the metric, club or inputs change. Trends come from
 * the `inputs_.trend` callback and are cached per metric and club until `setInputs` replaces the
 * inputs. With no metrics the screen is only an empty state, and the null control pointers tell
 * the other methods that there is nothing to update.
 */
#include "ReviewUI/SwingProgressView.h"
#include "ReviewUI/WheelPolicy.h"

#include "ReviewUI/ScreenStyle.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ReviewUI {

using namespace ScreenStyle;
using AnalysisCore::MetricTrend;

namespace {

constexpr double barWidth = 26;
// A point mark of symbol size 70 covers 70 square points.
const double pointDiameter = 2 * std::sqrt(70 / M_PI);

// Picks a gridline distance of 1, 2, 5 or 10 times a power of ten, no smaller than a fifth of the
// span. A span of 60 gives a rough step of 12 and a magnitude of 10, so 10 is too small and 20 is
// taken. The span must be above zero for the logarithm, which the padding in `frame` ensures once
// there are points.
double niceStep(double span)
{
    const double rough = span / 5;
    const double magnitude = std::pow(10, std::floor(std::log10(rough)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * magnitude >= rough)
            return m * magnitude;
    // Reached only if rounding leaves ten times the magnitude just below the rough step.
    return 10 * magnitude;
}

QString tickText(double value, double step)
{
    // A step of 0.5 has a logarithm of about -0.3, which floors to -1 and gives one decimal; a
    // step of 20 gives none. The tiny addition keeps a step such as 0.1 from flooring one too low
    // and gaining a needless digit.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    // Adding up steps can leave a minute remainder where zero is meant, which could print as a
    // negative zero.
    return fixed(std::abs(value) < step / 1e6 ? 0.0 : value, decimals);
}

// The one number for a club used both as picker data and in the trend cache. The club picker's
// handler reads a negative number as no club, so no club may have a negative value.
int clubKey(std::optional<SwingModel::Club> club)
{
    return club ? static_cast<int>(*club) : -1;
}

} // namespace

TrendChart::TrendChart(QWidget* parent) : QWidget(parent)
{
    setObjectName("trendChart");
    setFixedHeight(300);
    setMinimumWidth(200);
}

void TrendChart::setTrend(const MetricTrend& trend, const QString& unit)
{
    trend_ = trend;
    unit_ = unit;
    update();
}

// Widget coordinates grow downwards, so the value is measured up from the bottom edge: `low` lands
// on the bottom and `high` on the top.
double TrendChart::Frame::y(double value) const
{
    return plot.bottom() - (value - low) / (high - low) * plot.height();
}

// Centres a point in its equal share of the width: with 4 points over 400 pixels, the first sits
// at 50 and the second at 150. Counting at least one avoids dividing by zero.
double TrendChart::Frame::x(std::size_t index, std::size_t count) const
{
    return plot.left() + (static_cast<double>(index) + 0.5) * plot.width() /
                             static_cast<double>(std::max<std::size_t>(count, 1));
}

TrendChart::Frame TrendChart::frame() const
{
    Frame f;
    // Leaves 56 pixels on the left for the unit and tick texts and 40 below for the session
    // labels. The minimum width keeps the plot from turning negative in a very narrow widget.
    f.plot = QRectF(56, 10, std::max(width() - 66, 10), height() - 10 - 40);
    if (trend_.points.empty())
        return f;
    double low = trend_.points.front().lowest;
    double high = trend_.points.front().highest;
    for (const auto& p : trend_.points) {
        low = std::min(low, p.lowest);
        high = std::max(high, p.highest);
    }
    // A tenth of the range is added at both ends, so readings from 100 to 150 give an axis from 95
    // to 155. When all readings are equal the pad comes from the value itself, but is at least 1:
    // 80 gives 72 to 88, and 3 gives 2 to 4. The axis therefore has a height to divide by in `y`.
    const double pad = high > low ? (high - low) * 0.1 : std::max(std::abs(high) * 0.1, 1.0);
    f.low = low - pad;
    f.high = high + pad;
    return f;
}

// Uses the same `frame` as painting, so the answer is where the dot is drawn, in widget
// coordinates. A session that is not in the trend gives nothing.
std::optional<QPointF> TrendChart::meanPosition(const std::string& sessionID) const
{
    const Frame f = frame();
    for (std::size_t i = 0; i < trend_.points.size(); ++i)
        if (trend_.points[i].sessionID == sessionID)
            return QPointF(f.x(i, trend_.points.size()), f.y(trend_.points[i].mean));
    return std::nullopt;
}

void TrendChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Frame f = frame();
    const QColor text = palette().color(QPalette::WindowText);
    QColor grid = text;
    grid.setAlphaF(0.12f);
    QColor secondaryText = text;
    secondaryText.setAlphaF(static_cast<float>(secondary));
    const QColor tint = palette().color(QPalette::Highlight);

    // The value axis with its unit.
    painter.setFont(styled(TextStyle::caption));
    const double step = niceStep(f.high - f.low);
    // Starts at the first multiple of the step inside the axis: from 95 to 155 with a step of 20,
    // the lines fall at 100, 120 and 140. The small allowance keeps a line that belongs on the top
    // edge when the additions overshoot it slightly.
    for (double v = std::ceil(f.low / step) * step; v <= f.high + step * 1e-9; v += step) {
        const double y = f.y(v);
        painter.setPen(QPen(grid, 1));
        painter.drawLine(QPointF(f.plot.left(), y), QPointF(f.plot.right(), y));
        painter.setPen(secondaryText);
        painter.drawText(QRectF(14, y - 8, f.plot.left() - 18, 16),
                         Qt::AlignRight | Qt::AlignVCenter, tickText(v, step));
    }
    // The origin moves to the middle of the axis before the turn, so a rectangle centred on it
    // runs along the plot's height and the unit reads upwards. Without the restore, the bars would
    // be drawn turned as well.
    painter.save();
    painter.translate(10, f.plot.center().y());
    painter.rotate(-90);
    painter.setPen(secondaryText);
    painter.drawText(QRectF(-f.plot.height() / 2, -8, f.plot.height(), 16), Qt::AlignCenter, unit_);
    painter.restore();

    const std::size_t n = trend_.points.size();
    const double slot = f.plot.width() / static_cast<double>(std::max<std::size_t>(n, 1));
    QColor bar = tint;
    bar.setAlphaF(0.25f);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& p = trend_.points[i];
        const double x = f.x(i, n);
        // The highest reading has the smaller y and so forms the top edge. A session whose
        // readings are all equal still gets a bar one pixel high.
        const QRectF range(x - barWidth / 2, f.y(p.highest), barWidth,
                           std::max(f.y(p.lowest) - f.y(p.highest), 1.0));
        QPainterPath rounded;
        rounded.addRoundedRect(range, 4, 4);
        painter.fillPath(rounded, bar);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawEllipse(QPointF(x, f.y(p.mean)), pointDiameter / 2, pointDiameter / 2);
        painter.setPen(secondaryText);
        // Shortened to a little less than its slot, so neighbouring labels do not run into each
        // other.
        const QString label = QFontMetrics(painter.font())
                                  .elidedText(QString::fromStdString(p.label), Qt::ElideRight,
                                              static_cast<int>(slot - 4));
        painter.drawText(QRectF(x - slot / 2, f.plot.bottom() + 6, slot, 18), Qt::AlignCenter,
                         label);
    }
    painter.setPen(QPen(grid, 1));
    painter.drawLine(f.plot.bottomLeft(), f.plot.bottomRight());
}

SwingProgressView::SwingProgressView(Inputs inputs, QWidget* parent)
    : QScrollArea(parent), inputs_(std::move(inputs))
{
    setObjectName("progressView");
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    rebuild();
}

void SwingProgressView::setInputs(Inputs inputs)
{
    // Both comparisons need the old inputs, so they come before the move below.
    const bool sameControls = inputs.metrics == inputs_.metrics && inputs.clubs == inputs_.clubs &&
                              inputs.metricID == inputs_.metricID && inputs.club == inputs_.club;
    const bool sameScreen = inputs.metrics.empty() == inputs_.metrics.empty();
    inputs_ = std::move(inputs);
    // The new inputs may bring another `trend` callback or other data behind it, so earlier
    // answers no longer count.
    trends_.clear();
    // Going from no metrics to some, or back, swaps the whole screen; otherwise the existing
    // controls are kept.
    if (!sameScreen) {
        rebuild();
        return;
    }
    // There were no metrics before and there are none now, so the empty state stays as it is.
    if (!metricPicker_)
        return;
    if (!sameControls)
        fillPickers();
    refreshTrend();
}

void SwingProgressView::setMetricID(const std::string& metricID)
{
    if (metricID == inputs_.metricID)
        return;
    inputs_.metricID = metricID;
    if (metricPicker_) {
        // Without the blocker, moving the index would run the picker's handler, which reports to
        // `onMetricID` as if the user had chosen.
        const QSignalBlocker quiet(metricPicker_);
        // An unknown id selects the first entry, the same metric `shownMetric` falls back to.
        const int at = metricPicker_->findData(QString::fromStdString(metricID));
        metricPicker_->setCurrentIndex(std::max(at, 0));
    }
    refreshTrend();
}

void SwingProgressView::setClub(std::optional<SwingModel::Club> club)
{
    if (club == inputs_.club)
        return;
    inputs_.club = club;
    if (clubPicker_) {
        const QSignalBlocker quiet(clubPicker_);
        clubPicker_->setCurrentIndex(std::max(clubPicker_->findData(clubKey(club)), 0));
    }
    refreshTrend();
}

// Null only when there are no metrics. The pointer leads into `inputs_`, so it must not be kept
// across `setInputs`.
const AnalysisCore::TrendMetric* SwingProgressView::shownMetric() const
{
    for (const auto& m : inputs_.metrics)
        if (m.id == inputs_.metricID)
            return &m;
    return inputs_.metrics.empty() ? nullptr : &inputs_.metrics.front();
}

// Asks the callback once per metric and club; an empty answer is remembered too. The reference
// points into the cache and ends when `setInputs` clears it.
const std::optional<MetricTrend>& SwingProgressView::trendOf(const std::string& metricID,
                                                             std::optional<SwingModel::Club> club)
{
    const auto key = std::make_pair(metricID, clubKey(club));
    auto found = trends_.find(key);
    if (found == trends_.end())
        found = trends_
                    .emplace(key, inputs_.trend ? inputs_.trend(metricID, club)
                                                : std::optional<MetricTrend>())
                    .first;
    return found->second;
}

void SwingProgressView::rebuild()
{
    // `setWidget` deletes the previous content together with these controls, so the pointers are
    // dropped first. Those left null in the empty state are what the other methods test. Clearing
    // `charted_` matters too: otherwise an unchanged trend would be skipped and the new section
    // would stay blank.
    metricPicker_ = nullptr;
    clubPicker_ = nullptr;
    warning_ = nullptr;
    warningText_ = nullptr;
    chartSection_ = nullptr;
    charted_.reset();
    chart_ = nullptr;
    auto* content = new QWidget;
    content->setObjectName("progressContent");
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);
    column->addWidget(label("Progress", TextStyle::largeTitle, "progressTitle"));

    if (inputs_.metrics.empty()) {
        auto* empty = emptyState(this, "chart.xyaxis.line", "Nothing to plot yet",
                                 "Name a bay's fields on a session and its numbers become "
                                 "trendable here.",
                                 "nothingToPlot");
        column->addWidget(empty);
        column->addStretch();
        setWidget(content);
        return;
    }

    auto* controls = new QHBoxLayout;
    controls->setSpacing(16);
    const auto picker = [&](const char* caption, QComboBox* box) {
        auto* pair = new QHBoxLayout;
        pair->setSpacing(6);
        pair->addWidget(new QLabel(caption));
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        pair->addWidget(box);
        controls->addLayout(pair);
    };
    metricPicker_ = new QComboBox;
    metricPicker_->setObjectName("metricPicker");
    clubPicker_ = new QComboBox;
    clubPicker_->setObjectName("clubPicker");
    takeWheelOnlyWhenFocused({metricPicker_, clubPicker_});
    fillPickers();
    // This signal also fires when code moves the index, which is why the setters and `fillPickers`
    // block it.
    connect(metricPicker_, &QComboBox::currentIndexChanged, this, [this](int at) {
        const std::string id = metricPicker_->itemData(at).toString().toStdString();
        // Stored before the callback runs, so an owner that answers with `setMetricID` and the
        // same id returns early there.
        inputs_.metricID = id;
        if (inputs_.onMetricID)
            inputs_.onMetricID(id);
        refreshTrend();
    });
    picker("Measurement", metricPicker_);
    connect(clubPicker_, &QComboBox::currentIndexChanged, this, [this](int at) {
        const int key = clubPicker_->itemData(at).toInt();
        const auto club = key < 0
                              ? std::nullopt
                              : std::optional<SwingModel::Club>(static_cast<SwingModel::Club>(key));
        inputs_.club = club;
        if (inputs_.onClub)
            inputs_.onClub(club);
        refreshTrend();
    });
    picker("Club", clubPicker_);
    controls->addStretch();
    column->addLayout(controls);

    warning_ = new QWidget;
    warning_->setObjectName("clubWarning");
    {
        auto* row = new QHBoxLayout(warning_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(symbol("exclamationmark.triangle", 14, orange, this), 0, Qt::AlignTop);
        warningText_ = label({}, TextStyle::callout, "clubWarningText", true);
        colour(warningText_, orange);
        row->addWidget(warningText_, 1);
    }
    column->addWidget(warning_);

    auto* section = new QWidget;
    chartSection_ = new QVBoxLayout(section);
    chartSection_->setContentsMargins(0, 0, 0, 0);
    chartSection_->setSpacing(12);
    column->addWidget(section);
    column->addStretch();
    setWidget(content);
    // Comes after the warning row and the chart section exist, since it fills both.
    refreshTrend();
}

// Needs at least one metric, because `shownMetric` is used without a null check. Both callers make
// sure of that: `rebuild` has already returned when the list is empty, and `setInputs` stops when
// there is no picker.
void SwingProgressView::fillPickers()
{
    // Clearing a box and adding its first entry both change the current index, which would
    // otherwise reach the owner as choices by the user.
    const QSignalBlocker quietMetrics(metricPicker_);
    const QSignalBlocker quietClubs(clubPicker_);
    metricPicker_->clear();
    for (const auto& m : inputs_.metrics)
        metricPicker_->addItem(QString::fromStdString(m.name), QString::fromStdString(m.id));
    metricPicker_->setCurrentIndex(
        std::max(metricPicker_->findData(QString::fromStdString(shownMetric()->id)), 0));
    clubPicker_->clear();
    clubPicker_->addItem("Every club", -1);
    for (const auto club : inputs_.clubs)
        clubPicker_->addItem(QString::fromStdString(std::string(SwingModel::title(club))),
                             static_cast<int>(club));
    clubPicker_->setCurrentIndex(std::max(clubPicker_->findData(clubKey(inputs_.club)), 0));
}

void SwingProgressView::refreshWarning()
{
    if (!warning_)
        return;
    const auto n = inputs_.untaggedSwings;
    warningText_->setText(QString::number(n) + " swing" + (n == 1 ? " has" : "s have") +
                          " no club on them, so this mixes clubs. A driver and a wedge on one "
                          "axis look like a swing that fell apart.");
    // Choosing a club filters the trend, so the remark about mixed clubs shows only while every
    // club is plotted and some swings have none.
    warning_->setVisible(!inputs_.club && n > 0);
}

void SwingProgressView::refreshTrend()
{
    if (!chartSection_)
        return;
    refreshWarning();
    const auto* metric = shownMetric();
    // Two kinds of absence stay apart here: a null pointer means there is no metric, while an
    // empty optional means the metric has no trend for this club.
    const std::optional<MetricTrend>* trend = metric ? &trendOf(metric->id, inputs_.club) : nullptr;
    // The same picture again is left as it is.
    auto next = metric ? std::optional(std::make_pair(*metric, *trend)) : std::nullopt;
    // The metric is compared along with its trend, because its unit and its way of writing values
    // also appear in the chart and table.
    if (charted_ && next && *charted_ == *next)
        return;
    charted_ = std::move(next);
    // Taking an item out of the layout does not delete its widget, so both are deleted here. The
    // old chart goes with them, which is why `chart_` is cleared next.
    while (auto* item = chartSection_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    chart_ = nullptr;
    // Each part shows at once, not on the next turn of the event loop: until then the screen
    // would be shorter and the scroll position clamped to it.
    const auto add = [this](QWidget* part) {
        chartSection_->addWidget(part);
        part->show();
    };
    if (!trend || !*trend) {
        auto* nothing =
            label("Nothing was read for this measurement.", TextStyle::body, "nothingRead");
        colour(nothing, faded(this, secondary));
        add(nothing);
        return;
    }
    const MetricTrend& t = **trend;

    auto* verdict = new QWidget;
    verdict->setObjectName("verdict");
    auto* words = new QVBoxLayout(verdict);
    words->setContentsMargins(0, 0, 0, 0);
    words->setSpacing(4);
    const auto headline = [&](const QString& s) {
        auto* h = label(s, TextStyle::title3, "verdictHeadline", true);
        QFont medium = h->font();
        medium.setWeight(QFont::Medium);
        h->setFont(medium);
        words->addWidget(h);
    };
    const auto explanation = [&](const QString& s) {
        auto* e = label(s, TextStyle::body, "verdictText", true);
        colour(e, faded(this, secondary));
        words->addWidget(e);
    };
    // A lone session is sorted out first, so the two wordings about separate or overlapping ranges
    // appear only where there is something to compare.
    if (!t.isTrend()) {
        headline("One session. There is nothing to compare it against yet.");
    } else if (t.rangesSeparate()) {
        headline("These sessions are not all alike");
        explanation("At least two of them share no reading at all, so something changed between "
                    "those two. Others here may still overlap — and whether any of it was the "
                    "swing is not something the app can tell you.");
    } else {
        headline("These sessions overlap");
        explanation("Every session has readings inside a band they all share, so the difference "
                    "between the averages is not on its own evidence that anything changed.");
    }
    add(verdict);

    chart_ = new TrendChart;
    chart_->setTrend(t, QString::fromStdString(metric->unit.value_or("")));
    add(chart_);

    auto* table = new QWidget;
    table->setObjectName("trendTable");
    auto* rows = new QVBoxLayout(table);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // Every row is a layout of its own, so the fixed cell widths are what line the columns up. The
    // range column uses the smaller faded style in body rows too, like the header.
    const auto line = [&](const std::array<QString, 4>& texts, bool header) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, header ? 4 : 6, 0, header ? 4 : 6);
        const std::array<int, 4> widths = {200, 60, 90, 140};
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const bool caption = header || i == 3;
            auto* cell = label(texts[i], caption ? TextStyle::caption : TextStyle::body,
                               header ? "trendHeader" : "trendCell");
            cell->setFixedWidth(widths[i]);
            cell->setAlignment((i == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
            if (caption)
                colour(cell, faded(this, secondary));
            row->addWidget(cell);
        }
        row->addStretch();
        rows->addLayout(row);
        rows->addWidget(divider(this));
    };
    line({"Session", "Shots", "Mean", "Range"}, true);
    // Rows follow the order of the points, which is also the chart's order from left to right.
    for (const auto& p : t.points)
        line({QString::fromStdString(p.label), QString::number(p.count),
              QString::fromStdString(metric->describe(p.mean)),
              QString::fromStdString(metric->describe(p.lowest) + "–" +
                                     metric->describe(p.highest))},
             false);
    add(table);

    // Sessions without a reading have no point in the chart or table, so their number is given in
    // words: 1 reads "1 session had nothing" and "is left out", 3 reads "3 sessions" and "are".
    if (t.sessionsWithNothing >= 1) {
        const auto n = t.sessionsWithNothing;
        auto* note = label(QString::number(n) + " session" + (n == 1 ? "" : "s") +
                               " had nothing to read for this and " + (n == 1 ? "is" : "are") +
                               " left out rather than drawn at zero.",
                           TextStyle::caption, "leftOutNote", true);
        colour(note, faded(this, secondary));
        add(note);
    }
}

} // namespace ReviewUI
