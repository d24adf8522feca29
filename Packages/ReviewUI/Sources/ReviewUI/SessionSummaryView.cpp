/*
 * Shows a session as a scrolling column: a title, then one permanent holder per section whose
 * content is rebuilt when its data changes. The constructor makes the holders and the two tagging
 * menus and fills each holder through `refreshSection`, which calls `build` for the content.
 * `setInputs` stores the new inputs first, then refreshes just the sections for which `differs`
 * finds a change. Buttons and rows look up their callback in `inputs_` when used, so a new
 * callback takes effect without a rebuild. Everything here works on `inputs_`, which must be
 * current before a section is built.
 */
#include "ReviewUI/SessionSummaryView.h"

#include "ReviewUI/AdaptiveGridLayout.h"
#include "ReviewUI/ScreenStyle.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <array>
#include <utility>

namespace ReviewUI {

using namespace ScreenStyle;
using AnalysisCore::SessionTempoRow;

namespace {

// Adds a plain "s" unless n is exactly 1: "1 swing", "0 swings", "3 swings". The noun must
// therefore form its plural that way, as "untagged swing" does.
QString count(std::int64_t n, const char* noun)
{
    return QString::number(n) + " " + noun + (n == 1 ? "" : "s");
}

/// A line of a table that opens its swing when clicked anywhere, its empty space included.
class ClickableRow : public QFrame {
public:
    explicit ClickableRow(std::function<void()> onClick) : onClick_(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Acts on release and only if the pointer is still inside, so dragging off the row before
        // letting go cancels the click. An empty callback is passed over.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            onClick_)
            onClick_();
    }

private:
    std::function<void()> onClick_;
};

// One table cell. A width of 0 leaves the label at its natural size; a positive one fixes it,
// which is how separate rows line up.
QLabel* cell(const QString& text, int width, Qt::Alignment alignment, const char* name,
             TextStyle style = TextStyle::body)
{
    auto* l = label(text, style, name);
    if (width > 0)
        l->setFixedWidth(width);
    l->setAlignment(alignment | Qt::AlignVCenter);
    // A click on the text falls through to the widget underneath, so a `ClickableRow` receives it
    // wherever it lands.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// The header and the lines of the tempo table share their cells' spacing.
constexpr int cellSpacing = 6;

// One decimal is kept, so 3.04 reads "3.0 : 1".
QString ratioText(double ratio)
{
    return fixed(ratio, 1) + " : 1";
}

/// A section's widget with its stack, edge to edge in the column.
template <class Layout> std::pair<QWidget*, Layout*> sectionWidget(const char* objectName)
{
    // Returned without a parent; `refreshSection` puts it into its holder, which then owns it. The
    // layout is installed on the widget here, so callers just fill it and return the widget.
    auto* widget = new QWidget;
    widget->setObjectName(objectName);
    auto* layout = new Layout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    return {widget, layout};
}

} // namespace

SessionSummaryView::SessionSummaryView(Inputs inputs, QWidget* parent)
    : QScrollArea(parent), inputs_(std::move(inputs))
{
    setObjectName("sessionSummary");
    // The content follows the viewport's width, which lets wrapping labels and the figure grid
    // reflow instead of being cut off.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);

    // Both menus belong to the view and are made once. The buttons that open them come and go with
    // their sections, and QPushButton does not take ownership of a menu, so the menus outlive each
    // rebuild.
    clubMenu_ = new QMenu(this);
    clubMenu_->setObjectName("clubMenu");
    // Headed as the inspector's club picker heads them ("Woods", "Irons"), not by raw name.
    for (const auto& [family, raw] : SwingModel::RawEnum<SwingModel::ClubFamily>::cases) {
        clubMenu_->addSection(text(std::string(SwingModel::title(family))));
        for (const auto club : SwingModel::clubsIn(family)) {
            auto* action = clubMenu_->addAction(text(std::string(SwingModel::title(club))));
            // The club is captured by value, but the callback is looked up at the moment of
            // choosing, so the one from the latest `setInputs` is called.
            connect(action, &QAction::triggered, this, [this, club] {
                if (inputs_.onTagSession)
                    inputs_.onTagSession(club);
            });
        }
    }
    viewMenu_ = new QMenu(this);
    viewMenu_->setObjectName("viewMenu");
    for (const auto& [view, title] :
         {std::pair{SwingModel::ViewAngle::downTheLine, "Down the line"},
          std::pair{SwingModel::ViewAngle::faceOn, "Face on"}}) {
        auto* action = viewMenu_->addAction(title);
        connect(action, &QAction::triggered, this, [this, view] {
            if (inputs_.onTagView)
                inputs_.onTagView(view);
        });
    }

    auto* content = new QWidget;
    content->setObjectName("summaryContent");
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);
    title_ = label(text(inputs_.title), TextStyle::largeTitle, "summaryTitle");
    column->addWidget(title_);
    // The order of the `Section` values is the order down the column, and each value is also the
    // index into `holders_` and `drawn_`. Holders stay in place for good, so a section that is
    // rebuilt or reappears keeps its position.
    for (int section = 0; section < sectionCount; ++section) {
        auto* holder = new QWidget;
        auto* stack = new QVBoxLayout(holder);
        stack->setContentsMargins(0, 0, 0, 0);
        column->addWidget(holder);
        holders_[section] = holder;
        refreshSection(static_cast<Section>(section));
    }
    // Takes up the spare height, so that a short summary stays at the top instead of spreading its
    // sections over the viewport.
    column->addStretch();
    setWidget(content);
}

void SessionSummaryView::setInputs(Inputs inputs)
{
    // The new inputs go in before anything is refreshed, because `build` reads `inputs_`; the old
    // ones are kept just long enough to compare.
    const Inputs shown = std::exchange(inputs_, std::move(inputs));
    title_->setText(text(inputs_.title));
    for (int section = 0; section < sectionCount; ++section)
        if (differs(static_cast<Section>(section), shown, inputs_))
            refreshSection(static_cast<Section>(section));
}

// Says whether a section would look different, so each case has to name every input its build
// method reads. An input left out would leave the section showing old data after `setInputs`.
// Callbacks are not compared, since they are looked up when used. `rows` appears under both tempo
// and shot because both tables list the swings.
bool SessionSummaryView::differs(Section section, const Inputs& a, const Inputs& b)
{
    switch (section) {
    case verdict:
        return a.isLoading != b.isLoading || a.spread != b.spread;
    case impact:
        return a.impactOffset != b.impactOffset || a.undetectedImpacts != b.undetectedImpacts ||
               a.impactProgress != b.impactProgress || a.impactSummary != b.impactSummary;
    case club:
        return a.untaggedSwings != b.untaggedSwings;
    case camera:
        return a.untaggedViews != b.untaggedViews;
    case coach:
        return a.isAskingCoach != b.isAskingCoach || a.swingsRead != b.swingsRead ||
               a.coaching != b.coaching || a.coachError != b.coachError ||
               a.isCoachingUnsaved != b.isCoachingUnsaved;
    case capture:
        return a.capture != b.capture;
    case tempo:
        return a.rows != b.rows;
    case shot:
        return a.shotColumns != b.shotColumns || a.rows != b.rows;
    // The bound for the loops over sections, not a section itself.
    case sectionCount:
        break;
    }
    return false;
}

// Swaps a section's content for a newly built one. The order matters: the new widget is added and
// shown, focus is moved over, and only then is the old one hidden and removed, so that neither the
// scroll position nor the focus jumps.
void SessionSummaryView::refreshSection(Section section)
{
    QWidget* holder = holders_[section];
    QWidget* old = std::exchange(drawn_[section], build(section));
    if (drawn_[section]) {
        holder->layout()->addWidget(drawn_[section]);
        // Shown now, not on the next turn of the event loop: until then the column would be
        // shorter and the scroll position clamped to it.
        drawn_[section]->show();
    }
    // A hidden holder takes no space in the column, so a section with nothing to show leaves no
    // doubled 20-pixel gap.
    holder->setVisible(drawn_[section] != nullptr);
    if (!old)
        return;
    // Focus in the old section goes to its counterpart in the new one, else to the screen
    // itself: hiding a focused widget would pass focus down the chain and scroll to it.
    if (QWidget* focused = window()->focusWidget(); focused && old->isAncestorOf(focused)) {
        // Matched by object name, so a control that should keep focus across a rebuild needs the
        // same name each time. With focus on "askCoach", the new button takes it over; once the
        // spinner has replaced that button, no counterpart is found and the view itself takes
        // focus.
        QWidget* counterpart = nullptr;
        if (drawn_[section] && !focused->objectName().isEmpty())
            counterpart = drawn_[section]->findChild<QWidget*>(focused->objectName());
        if (counterpart && counterpart->focusPolicy() != Qt::NoFocus)
            counterpart->setFocus(Qt::OtherFocusReason);
        else
            setFocus(Qt::OtherFocusReason);
    }
    // It may hold the button whose click brought this change: it goes once that click is
    // handled.
    old->hide();
    holder->layout()->removeWidget(old);
    // Deletion waits for the event loop, because this may run inside a click handler of a widget
    // within `old`; deleting at once would destroy the sender during its own signal.
    old->deleteLater();
}

// Returns a new widget without a parent, or null when the section has nothing to show, which hides
// its holder. Impact, coach and tempo are built whatever the inputs hold; the verdict decides for
// itself, and the rest depend on a count or list here.
QWidget* SessionSummaryView::build(Section section)
{
    switch (section) {
    case verdict:
        return buildVerdict();
    case impact:
        return buildImpact();
    case club:
        return inputs_.untaggedSwings >= 1
                   ? buildTagRow("Club", inputs_.untaggedSwings, "clubTagButton", clubMenu_)
                   : nullptr;
    case camera:
        return inputs_.untaggedViews >= 1
                   ? buildTagRow("Camera", inputs_.untaggedViews, "viewTagButton", viewMenu_)
                   : nullptr;
    case coach:
        return buildCoachNotes();
    case capture:
        return inputs_.capture.empty() ? nullptr : buildCaptureNotes();
    case tempo:
        return buildTempoTable();
    case shot:
        return inputs_.shotColumns.empty() ? nullptr : buildShotData();
    case sectionCount:
        break;
    }
    return nullptr;
}

// Words the warning under a shot figure. Two doubtful and one missing reading give "2 uncertain ·
// 1 not read"; a zero count is left out, and with both at zero there is no line at all.
std::optional<std::string> SessionSummaryView::doubt(const AnalysisCore::ShotSpread& column)
{
    std::vector<std::string> parts;
    if (column.doubtful >= 1)
        parts.push_back(std::to_string(column.doubtful) + " uncertain");
    if (column.missing >= 1)
        parts.push_back(std::to_string(column.missing) + " not read");
    if (parts.empty())
        return std::nullopt;
    std::string out = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i)
        out += " · " + parts[i];
    return out;
}

// Loading comes first: while it lasts the spinner is shown even if a spread is present. With
// neither, the section is empty.
QWidget* SessionSummaryView::buildVerdict()
{
    if (inputs_.isLoading) {
        auto [widget, row] = sectionWidget<QHBoxLayout>("loadingSection");
        row->setSpacing(8);
        auto* busy = spinner("summarySpinner", 40, 10);
        row->addWidget(busy);
        auto* reading = label("Reading the session…", TextStyle::body, "loadingLine");
        colour(reading, faded(this, secondary));
        row->addWidget(reading);
        row->addStretch();
        return widget;
    }
    if (!inputs_.spread)
        return nullptr;
    const auto& s = *inputs_.spread;
    auto [widget, stack] = sectionWidget<QVBoxLayout>("verdictSection");
    stack->setSpacing(6);
    QString headline;
    QString explanation;
    // A range that all readings agree on means their differences lie within the measurement doubt,
    // so the text claims consistency. Without one it says the tempo varied. The same figures
    // follow in both cases.
    if (s.agreedRange) {
        headline = "These " + QString::number(s.count) + " swings are consistent with one tempo";
        explanation = "Any ratio between " + fixed(s.agreedRange->low, 1) + " and " +
                      fixed(s.agreedRange->high, 1) +
                      " would produce every reading below. The spread on screen is inside what "
                      "the measurement can resolve, so it is not evidence that the swings "
                      "differed.";
    } else {
        headline = "Tempo genuinely varied across these " + QString::number(s.count) + " swings";
        explanation = "No single ratio fits them all — the readings are further apart than the "
                      "measurement doubt, so this is a real difference rather than noise.";
    }
    auto* head = label(headline, TextStyle::title3, "verdictHeadline", true);
    QFont medium = head->font();
    medium.setWeight(QFont::Medium);
    head->setFont(medium);
    stack->addWidget(head);
    auto* explain = label(explanation, TextStyle::body, "verdictExplanation", true);
    colour(explain, faded(this, secondary));
    stack->addWidget(explain);

    auto* figures = new QHBoxLayout;
    figures->setSpacing(18);
    figures->setContentsMargins(0, 4, 0, 0);
    // Kept as a list so that the four captions and values are built alike and appear in this
    // order. Ratios get one decimal and times two, as in the tempo table below.
    const std::array<std::pair<const char*, QString>, 4> values = {{
        {"Mean ratio", ratioText(s.meanRatio)},
        {"Range", fixed(s.lowestRatio, 1) + "–" + fixed(s.highestRatio, 1)},
        {"Mean backswing", fixed(s.meanBackswingSeconds, 2) + " s"},
        {"Mean downswing", fixed(s.meanDownswingSeconds, 2) + " s"},
    }};
    for (const auto& [name, value] : values) {
        auto* figure = new QVBoxLayout;
        figure->setSpacing(1);
        auto* caption = label(name, TextStyle::caption, "figureLabel");
        colour(caption, faded(this, secondary));
        figure->addWidget(caption);
        figure->addWidget(label(value, TextStyle::body, "figureValue"));
        figures->addLayout(figure);
    }
    figures->addStretch();
    stack->addLayout(figures);
    return widget;
}

// The row holds the offset and then at most one of two things: a progress bar while a search
// reports progress, or else a button to start one if some impacts are undetected.
QWidget* SessionSummaryView::buildImpact()
{
    auto [widget, stack] = sectionWidget<QVBoxLayout>("impactSection");
    stack->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* name = label("Impact offset", TextStyle::callout, "impactName");
    colour(name, faded(this, secondary));
    row->addWidget(name);
    // Tests whether an offset exists, not its value, so an offset of 0 reads "0 frames" and not
    // "not set".
    row->addWidget(label(inputs_.impactOffset ? QString::number(*inputs_.impactOffset) + " frames"
                                              : QString("not set"),
                         TextStyle::callout, "impactOffset"));
    if (inputs_.impactProgress) {
        const auto& p = *inputs_.impactProgress;
        auto* bar = new QProgressBar;
        bar->setObjectName("impactProgress");
        bar->setTextVisible(false);
        bar->setFixedWidth(120);
        // The upper end is at least 1, because a range of 0 to 0 would turn the bar into a busy
        // indicator when the total is 0.
        bar->setRange(0, static_cast<int>(std::max<std::int64_t>(p.total, 1)));
        bar->setValue(static_cast<int>(p.done));
        row->addWidget(bar);
        auto* counted = label(QString::number(p.done) + " of " + QString::number(p.total),
                              TextStyle::caption, "impactCount");
        colour(counted, faded(this, secondary));
        row->addWidget(counted);
    } else if (inputs_.undetectedImpacts >= 1) {
        auto* find =
            new QPushButton("Find impacts in " + count(inputs_.undetectedImpacts, "swing"));
        find->setObjectName("findImpacts");
        connect(find, &QPushButton::clicked, this, [this] {
            if (inputs_.onFindImpacts)
                inputs_.onFindImpacts();
        });
        row->addWidget(find);
    }
    row->addStretch();
    stack->addLayout(row);
    // A summary takes precedence. The advice appears only when no offset is set and no impacts are
    // left to detect, which is also when the button above is not offered. In other cases the note
    // stays empty and no label is added.
    QString note;
    if (inputs_.impactSummary)
        note = text(*inputs_.impactSummary);
    else if (!inputs_.impactOffset && inputs_.undetectedImpacts == 0)
        note = "Open a swing and set impact from the frame the ball leaves; the rest of the "
               "session follows.";
    if (!note.isEmpty()) {
        auto* line = label(note, TextStyle::caption, "impactNote", true);
        colour(line, faded(this, secondary));
        stack->addWidget(line);
    }
    return widget;
}

// Used for both club and camera, which differ in caption, button name and menu. `build` calls it
// only for a count of at least 1, so the button never offers to tag zero swings.
QWidget* SessionSummaryView::buildTagRow(const char* name, std::int64_t untagged,
                                         const char* objectName, QMenu* menu)
{
    auto [widget, row] = sectionWidget<QHBoxLayout>("tagSection");
    row->setSpacing(12);
    auto* caption = label(name, TextStyle::body, "tagName");
    colour(caption, faded(this, secondary));
    row->addWidget(caption);
    auto* button = new QPushButton("Set for " + count(untagged, "untagged swing"));
    button->setObjectName(objectName);
    // Clicking opens the menu; the choice is reported by the menu's own actions, so the button
    // needs no click handler.
    button->setMenu(menu);
    row->addWidget(button);
    row->addStretch();
    return widget;
}

// Has two independent parts. The header shows a spinner while asking, otherwise an ask button if
// at least one swing has been read. Below it come the error, if there is one, and then either the
// hint or the report.
QWidget* SessionSummaryView::buildCoachNotes()
{
    auto [widget, stack] = sectionWidget<QVBoxLayout>("coachSection");
    stack->setSpacing(8);
    stack->setContentsMargins(0, 4, 0, 4);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(label("What to work on", TextStyle::headline, "coachHeading"));
    if (inputs_.isAskingCoach) {
        auto* busy = spinner("coachSpinner", 40, 10);
        header->addWidget(busy);
    } else if (inputs_.swingsRead >= 1) {
        auto* ask = new QPushButton(inputs_.coaching
                                        ? QString("Ask again")
                                        : "Ask, from " + count(inputs_.swingsRead, "read swing"));
        ask->setObjectName("askCoach");
        ask->setFont(styled(TextStyle::caption));
        connect(ask, &QPushButton::clicked, this, [this] {
            if (inputs_.onAskCoach)
                inputs_.onAskCoach();
        });
        header->addWidget(ask);
    }
    header->addStretch();
    stack->addLayout(header);

    // An error normally replaces the report. The report stays visible under it only when
    // `isCoachingUnsaved` is set: error and report with the flag false show the error alone, with
    // the flag true both.
    if (inputs_.coachError) {
        auto* error = label(text(*inputs_.coachError), TextStyle::caption, "coachError", true);
        colour(error, orange);
        stack->addWidget(error);
    }
    // With no swings read and no error the hint wins, even over a report that is present.
    if (!inputs_.coachError && inputs_.swingsRead == 0) {
        auto* hint = label("Ask a coach about a few swings first — this reads those back and says "
                           "what runs through them, which costs a fraction of asking again.",
                           TextStyle::caption, "coachHint", true);
        colour(hint, faded(this, secondary));
        stack->addWidget(hint);
    } else if (inputs_.coaching && (!inputs_.coachError || inputs_.isCoachingUnsaved)) {
        const auto& report = *inputs_.coaching;
        stack->addWidget(label(text(report.summary), TextStyle::body, "coachSummary", true));
        // Faults appear in the order `ranked()` returns them; nothing is sorted again here.
        for (const auto& fault : report.ranked()) {
            auto* block = new QWidget;
            block->setObjectName("faultBlock");
            auto* line = new QHBoxLayout(block);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(10);
            auto* bar = new QFrame;
            bar->setFixedWidth(2);
            // A bare frame paints no background by itself, so filling is turned on and the Window
            // role set. `colour` would not do, as it sets only the text roles.
            bar->setAutoFillBackground(true);
            QPalette barColour = bar->palette();
            barColour.setColor(QPalette::Window, faded(this, quaternary));
            bar->setPalette(barColour);
            line->addWidget(bar);
            auto* words = new QVBoxLayout;
            words->setSpacing(2);
            auto* title = label(text(fault.title), TextStyle::callout, "faultTitle", true);
            QFont medium = title->font();
            medium.setWeight(QFont::Medium);
            title->setFont(medium);
            words->addWidget(title);
            auto* seen =
                label(text(fault.observation), TextStyle::callout, "faultObservation", true);
            colour(seen, faded(this, secondary));
            words->addWidget(seen);
            auto* drill = label(text(fault.drill), TextStyle::caption, "faultDrill", true);
            colour(drill, faded(this, tertiary));
            words->addWidget(drill);
            // The stretch gives the words all the width beside the 2-pixel bar, and the bar grows
            // to the height of the wrapped text.
            line->addLayout(words, 1);
            stack->addWidget(block);
        }
        // Keeps at most the first 19 characters of `askedAt`; a shorter string is taken whole,
        // since `substr` from position 0 cannot throw.
        auto* footnote = label(text(report.model + " · asked " + report.askedAt.substr(0, 19)),
                               TextStyle::caption2, "coachFootnote");
        colour(footnote, faded(this, tertiary));
        stack->addWidget(footnote);
    }
    return widget;
}

QWidget* SessionSummaryView::buildCaptureNotes()
{
    using Severity = AnalysisCore::CaptureQuality::Finding::Severity;
    auto [widget, stack] = sectionWidget<QVBoxLayout>("captureSection");
    stack->setSpacing(8);
    stack->setContentsMargins(0, 4, 0, 4);
    stack->addWidget(label("This take", TextStyle::headline, "captureHeading"));
    for (const auto& finding : inputs_.capture) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        // The tick and green are the starting point, and only fair and poor change them, so a
        // severity other than those two shows as good.
        std::string_view symbolName = "checkmark.circle";
        QColor tint = green;
        if (finding.severity == Severity::fair) {
            symbolName = "exclamationmark.triangle";
            tint = orange;
        } else if (finding.severity == Severity::poor) {
            symbolName = "xmark.octagon";
            tint = red;
        }
        auto* icon = symbol(symbolName, 16, tint, this);
        icon->setObjectName("findingSymbol");
        // Keeps the colour readable on the label, as it cannot be asked of the finished pixmap.
        icon->setProperty("tint", tint);
        // Aligned to the top so that the symbol stays beside the first line when the headline
        // wraps or advice follows.
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* words = new QVBoxLayout;
        words->setSpacing(2);
        words->addWidget(label(text(finding.headline), TextStyle::body, "findingHeadline", true));
        if (finding.advice) {
            auto* advice = label(text(*finding.advice), TextStyle::caption, "findingAdvice", true);
            colour(advice, faded(this, secondary));
            words->addWidget(advice);
        }
        row->addLayout(words, 1);
        stack->addLayout(row);
    }
    return widget;
}

// Each line is a layout of its own, so the columns align only because header and rows use the same
// fixed widths, spacing and zero side margins. Range, for example, starts at 90 + 6 + 70 + 6 = 172
// in both. A width changed in `heads` has to be changed in the row cells below as well.
QWidget* SessionSummaryView::buildTempoTable()
{
    auto [widget, table] = sectionWidget<QVBoxLayout>("tempoSection");
    table->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 4, 0, 4);
    header->setSpacing(cellSpacing);
    const std::array<std::tuple<const char*, int, Qt::Alignment>, 5> heads = {{
        {"Swing", 90, Qt::AlignLeft},
        {"Ratio", 70, Qt::AlignRight},
        {"Range", 90, Qt::AlignRight},
        {"Back", 70, Qt::AlignRight},
        {"Down", 70, Qt::AlignRight},
    }};
    for (const auto& [name, width, alignment] : heads) {
        auto* h = cell(name, width, alignment, "tempoHeader", TextStyle::caption);
        colour(h, faded(this, secondary));
        header->addWidget(h);
    }
    header->addStretch();
    table->addLayout(header);
    table->addWidget(divider(this));
    for (const auto& row : inputs_.rows) {
        // The id is copied into the handler: the row may outlive the inputs it was built from, as
        // it is deleted only after they have been replaced.
        auto* line = new ClickableRow([this, id = row.id] {
            if (inputs_.onSelectSwing)
                inputs_.onSelectSwing(id);
        });
        line->setObjectName("tempoRow");
        line->setProperty("swingID", text(row.id));
        auto* cells = new QHBoxLayout(line);
        cells->setContentsMargins(0, 7, 0, 7);
        cells->setSpacing(cellSpacing);
        // The ordinal counts from 0 and the label from 1, so ordinal 0 reads "Swing 1". The shot
        // table numbers its buttons the same way.
        cells->addWidget(
            cell("Swing " + QString::number(row.ordinal + 1), 90, Qt::AlignLeft, "tempoSwing"));
        if (!row.tempo) {
            // The general wording remains when none of the known reasons is given.
            QString why = "no tempo";
            if (row.missing == SessionTempoRow::Missing::noPose)
                why = "no pose detected";
            else if (row.missing == SessionTempoRow::Missing::noImpact)
                why = "no impact marker";
            else if (row.missing == SessionTempoRow::Missing::noTempo)
                why = "address not found";
            // Width 0 lets the reason run past the narrow ratio column, since it stands in for all
            // four figures of the line.
            auto* missing = cell(why, 0, Qt::AlignLeft, "tempoMissing", TextStyle::caption);
            colour(missing, faded(this, tertiary));
            cells->addWidget(missing);
        } else {
            const auto& t = *row.tempo;
            cells->addWidget(cell(ratioText(t.ratio), 70, Qt::AlignRight, "tempoRatio"));
            auto* range = cell(fixed(t.ratioLowerBound, 1) + "–" + fixed(t.ratioUpperBound, 1), 90,
                               Qt::AlignRight, "tempoRange", TextStyle::caption);
            colour(range, faded(this, secondary));
            cells->addWidget(range);
            cells->addWidget(
                cell(fixed(t.backswingSeconds, 2) + " s", 70, Qt::AlignRight, "tempoBack"));
            cells->addWidget(
                cell(fixed(t.downswingSeconds, 2) + " s", 70, Qt::AlignRight, "tempoDown"));
        }
        cells->addStretch();
        table->addWidget(line);
        table->addWidget(divider(this));
    }
    return widget;
}

// Shows the same columns twice: first a figure for each with its mean, range and doubt, then a
// table of every swing's reading. `build` calls it only when there is at least one column; without
// rows the table has just its header.
QWidget* SessionSummaryView::buildShotData()
{
    auto [widget, stack] = sectionWidget<QVBoxLayout>("shotSection");
    stack->setSpacing(10);
    stack->addWidget(label("Shot data", TextStyle::headline, "shotHeading"));

    // Figures in as many columns of at least 150 points as the width allows, now and after
    // every change of width.
    auto* figures = new AdaptiveGridLayout(150, 18, 12);
    figures->setObjectName("shotFigures");
    for (const auto& c : inputs_.shotColumns) {
        auto* figure = new QWidget;
        figure->setObjectName("shotFigure");
        figure->setMinimumWidth(150);
        auto* words = new QVBoxLayout(figure);
        words->setContentsMargins(0, 0, 0, 0);
        words->setSpacing(1);
        // The unit is optional: with one the caption reads "name · unit", without it just the
        // name, with no separator left over.
        auto* name = label(text(c.name + (c.unit ? " · " + *c.unit : std::string())),
                           TextStyle::caption, "figureName");
        colour(name, faded(this, secondary));
        words->addWidget(name);
        words->addWidget(label(text(c.meanText()), TextStyle::body, "figureMean"));
        if (const auto range = c.rangeText()) {
            auto* r = label(text(*range), TextStyle::caption, "figureRange");
            colour(r, faded(this, secondary));
            words->addWidget(r);
        }
        if (const auto d = doubt(c)) {
            auto* dl = label(text(*d), TextStyle::caption2, "figureDoubt");
            colour(dl, orange);
            words->addWidget(dl);
        }
        figures->addWidget(figure);
    }
    stack->addLayout(figures);

    auto* scroll = new QScrollArea;
    scroll->setObjectName("shotTableScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // No vertical bar is needed, because the area is fixed below at the table's full height. Only
    // the width scrolls, and vertical movement is left to the outer view.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* grid = new QWidget;
    grid->setObjectName("shotTable");
    auto* table = new QGridLayout(grid);
    table->setContentsMargins(0, 0, 0, 0);
    table->setHorizontalSpacing(16);
    table->setVerticalSpacing(0);
    // Counts the swing column too: four shot columns make five, with the swing at index 0 and shot
    // column c at c + 1.
    const int columns = static_cast<int>(inputs_.shotColumns.size()) + 1;
    auto* swingHead = cell("Swing", 0, Qt::AlignLeft, "shotHeader", TextStyle::caption);
    swingHead->setContentsMargins(0, 4, 0, 4);
    colour(swingHead, faded(this, secondary));
    table->addWidget(swingHead, 0, 0);
    for (int c = 0; c < columns - 1; ++c) {
        auto* head = cell(text(inputs_.shotColumns[c].name), 0, Qt::AlignRight, "shotHeader",
                          TextStyle::caption);
        head->setContentsMargins(0, 4, 0, 4);
        colour(head, faded(this, secondary));
        table->addWidget(head, 0, c + 1);
    }
    table->addWidget(divider(this), 1, 0, 1, columns);
    // Rows 0 and 1 hold the header and its divider, and each swing then takes two, one for its
    // cells and one for its divider. The third swing is thus in row 6 with its divider in row 7.
    int gridRow = 2;
    for (const auto& row : inputs_.rows) {
        auto* open = new QPushButton("Swing " + QString::number(row.ordinal + 1));
        open->setObjectName("shotSwing");
        open->setFlat(true);
        open->setStyleSheet("text-align: left; padding: 6px 0px;");
        connect(open, &QPushButton::clicked, this, [this, id = row.id] {
            if (inputs_.onSelectSwing)
                inputs_.onSelectSwing(id);
        });
        table->addWidget(open, gridRow, 0);
        for (int c = 0; c < columns - 1; ++c) {
            const auto& fieldID = inputs_.shotColumns[c].fieldID;
            // Readings are found by field ID, not by position, so a swing may hold them in another
            // order or lack some. The pointer refers into `inputs_.rows` and is used only while
            // this cell is built.
            const SwingModel::ShotReading* reading = nullptr;
            for (const auto& r : row.readings)
                if (r.fieldID == fieldID) {
                    reading = &r;
                    break;
                }
            QLabel* value = nullptr;
            // A reading without a value is treated like no reading at all: both show a faint dash,
            // which keeps the columns aligned.
            if (reading && reading->value) {
                value = cell(text(reading->rawString), 0, Qt::AlignRight, "shotValue");
                // Frames that disagreed turn the value orange, and the tooltip says how many of
                // the sampled frames gave this reading.
                if (reading->state == SwingModel::ShotReading::State::disagreed) {
                    colour(value, orange);
                    value->setToolTip(QString::number(reading->agreedFrames) + " of " +
                                      QString::number(reading->sampledFrames) +
                                      " frames read this");
                    // `cell` makes labels ignore the mouse, and a tooltip needs mouse events. No
                    // click is lost by this, as swings are opened here by the button in the first
                    // column.
                    value->setAttribute(Qt::WA_TransparentForMouseEvents, false);
                }
            } else {
                value = cell("—", 0, Qt::AlignRight, "shotValue");
                colour(value, faded(this, tertiary));
            }
            table->addWidget(value, gridRow, c + 1);
        }
        table->addWidget(divider(this), gridRow + 1, 0, 1, columns);
        gridRow += 2;
    }
    // Index `columns` is one past the last used column, so an empty column takes the spare width
    // and the real ones stay compact at the left. The row stretch below does the same for height.
    table->setColumnStretch(columns, 1);
    table->setRowStretch(gridRow, 1);
    scroll->setWidget(grid);
    // Measured only now that the grid is filled. The scroll bar's height is added so that the bar,
    // when it appears, does not cover the last row.
    scroll->setFixedHeight(grid->sizeHint().height() +
                           scroll->horizontalScrollBar()->sizeHint().height());
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    stack->addWidget(scroll);
    return widget;
}

} // namespace ReviewUI
