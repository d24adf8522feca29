/*
 * Lays out the playback bar, turns clicks and key presses into calls on the `Actions` callbacks,
 * and repaints itself from the playhead that `show` is given. The constructor builds two button
 * groups and a readout, places them in one row, binds the keys and ends with a first `show`, so
 * the bar is complete before real data arrives. Play, step and loop handlers change nothing on
 * screen: the new state appears only when the owner calls `show` again. Independently, every
 * resize runs `arrange`, which picks one of three layouts from the widgets' size hints and has
 * `fill` redistribute the same widgets over two rows.
 */
#include "ReviewUI/TransportBar.h"

#include "ReviewUI/ShortcutCatalogue.h"
#include "ReviewUI/Symbols.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace ReviewUI {

namespace {

constexpr int symbolSize = 16;

// A vertical frame would stretch with its row, so its height is fixed.
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedHeight(16);
    return line;
}

} // namespace

// The callbacks are called without a check, and calling an empty `std::function` throws, so each
// one must be set before its button or key can be used.
TransportBar::TransportBar(Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("transportBar"));
    controls_ = new QWidget(this);
    auto* row = new QHBoxLayout(controls_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    playPause_ = iconButton("playPauseButton", "play.fill", QStringLiteral("Play (Space)"),
                            QStringLiteral("Play"), [this] { actions_.onPlayPause(); });
    row->addWidget(playPause_);
    row->addWidget(iconButton("stepBackButton", "backward.frame.fill",
                              QStringLiteral("Previous frame (←)"),
                              QStringLiteral("Previous frame"), [this] { actions_.onStep(-1); }));
    row->addWidget(iconButton("stepForwardButton", "forward.frame.fill",
                              QStringLiteral("Next frame (→)"), QStringLiteral("Next frame"),
                              [this] { actions_.onStep(1); }));
    row->addWidget(iconButton("stepBackTenButton", "backward.end.fill",
                              QStringLiteral("Back ten frames (Shift+←)"),
                              QStringLiteral("Back ten frames"), [this] { actions_.onStep(-10); }));
    row->addWidget(iconButton(
        "stepForwardTenButton", "forward.end.fill", QStringLiteral("Forward ten frames (Shift+→)"),
        QStringLiteral("Forward ten frames"), [this] { actions_.onStep(10); }));
    row->addWidget(divider(controls_));

    auto* picker = new QWidget(controls_);
    picker->setObjectName(QStringLiteral("speedPicker"));
    picker->setToolTip(QStringLiteral("Playback speed ([ and ])"));
    picker->setAccessibleName(QStringLiteral("Playback speed"));
    picker->setMinimumWidth(150);
    picker->setMaximumWidth(210);
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    // Each segment's id in the group is its rung's enum value. That lets a click be cast straight
    // back to a speed, and lets `show` find the segment for the playhead's speed.
    speeds_ = new QButtonGroup(picker);
    speeds_->setExclusive(true);
    for (const AnalysisCore::PlaybackSpeed rung : AnalysisCore::PlaybackSpeed::ladder()) {
        auto* segment = new QPushButton(QString::fromStdString(rung.label()), picker);
        segment->setObjectName(QStringLiteral("speed ") + QString::fromStdString(rung.label()));
        segment->setCheckable(true);
        // As with the bar's other buttons, clicking a segment leaves the keyboard focus where it
        // was.
        segment->setFocusPolicy(Qt::NoFocus);
        segment->setMinimumWidth(30);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        speeds_->addButton(segment, rung.value());
        segments->addWidget(segment);
    }
    // `idClicked` comes from clicks only, not from `setChecked`, so `show` can check a segment
    // without reporting a speed change back to the owner.
    connect(speeds_, &QButtonGroup::idClicked, this, [this](int id) {
        actions_.onSpeed(static_cast<AnalysisCore::PlaybackSpeed::Case>(id));
    });
    picker->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    picker->resize(210, picker->sizeHint().height());
    // The picker alone has a stretch factor, so it takes up spare width in the group, between its
    // limits of 150 and 210.
    row->addWidget(picker, 1);

    // The loop's controls and the marker button, which move below when the bar is too narrow
    // for all of them in one row.
    loopControls_ = new QWidget(this);
    loopControls_->setObjectName(QStringLiteral("loopControls"));
    // From here `row` is the layout of the second group, no longer that of `controls_`.
    row = new QHBoxLayout(loopControls_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    loopDivider_ = divider(loopControls_);
    row->addWidget(loopDivider_);
    loopButton_ = iconButton("loopButton", "repeat.circle",
                             QStringLiteral("Toggle loop (L). Set the points with I and O."),
                             QStringLiteral("Toggle loop"), [this] { actions_.onToggleLoop(); });
    // `iconButton` makes every button a child of `controls_`; this one has to belong to the loop
    // group to move with it.
    loopButton_->setParent(loopControls_);
    row->addWidget(loopButton_);
    auto* clear = new QPushButton(QStringLiteral("Clear"), loopControls_);
    clear->setObjectName(QStringLiteral("clearLoopButton"));
    clear->setToolTip(QStringLiteral("Clear loop (Esc)"));
    clear->setAccessibleName(QStringLiteral("Clear"));
    clear->setFocusPolicy(Qt::NoFocus);
    connect(clear, &QPushButton::clicked, this, [this] { actions_.onClearLoop(); });
    clearButton_ = clear;
    row->addWidget(clear);
    auto* marker =
        iconButton("addMarkerButton", "flag", QStringLiteral("Add a marker at this frame (M)"),
                   QStringLiteral("Add marker"), [this] { actions_.onAddMarker(); });
    marker->setParent(loopControls_);
    row->addWidget(marker);

    readout_ = new QLabel(this);
    readout_->setObjectName(QStringLiteral("readout"));
    // With a fixed-width font the readout keeps its width while the digits change, and grows only
    // when a character is added.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(font().pointSizeF());
    readout_->setFont(mono);
    readout_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(12, 8, 12, 8);
    rows->setSpacing(6);
    firstRow_ = new QHBoxLayout;
    firstRow_->setSpacing(10);
    secondRow_ = new QHBoxLayout;
    // This must match the initial value of `arrangement_`, `oneRow`: `arrange` returns early when
    // the arrangement is unchanged, so it would not correct a different start.
    fill(firstRow_, {controls_, loopControls_}, {readout_});
    fill(secondRow_, {}, {});
    rows->addLayout(firstRow_);
    rows->addLayout(secondRow_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    shortcuts_ = new ShortcutBinder(this);
    shortcuts_->bind(ShortcutCatalogue::playPause, [this] { actions_.onPlayPause(); });
    shortcuts_->bind(ShortcutCatalogue::addMarker, [this] { actions_.onAddMarker(); });
    // The key is kept so that `show` can switch it off together with the loop button.
    toggleLoopKey_ =
        shortcuts_->bind(ShortcutCatalogue::toggleLoop, [this] { actions_.onToggleLoop(); });

    const auto start = AnalysisCore::Playhead::make(1);
    show(*start, SwingModel::FrameDuration::make(1, 60).value(), false);
}

TransportBar::~TransportBar() = default;

// `help` is the tooltip and may name the key; `label` is the plain name for assistive technology.
// The connection has the bar as its context, so it ends with the bar.
QToolButton* TransportBar::iconButton(const char* objectName, const char* symbol,
                                      const QString& help, const QString& label,
                                      std::function<void()> action)
{
    auto* button = new QToolButton(controls_);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setToolTip(help);
    button->setAccessibleName(label);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(symbolSize, symbolSize));
    setSymbol(button, symbol);
    connect(button, &QToolButton::clicked, this, std::move(action));
    return button;
}

// The icon is drawn with the palette colours and pixel ratio of this moment. The symbol's name is
// kept as a property because it cannot be read back from a `QIcon`.
void TransportBar::setSymbol(QToolButton* button, const char* symbol)
{
    button->setIcon(Symbols::icon(symbol, symbolSize, palette().color(QPalette::ButtonText),
                                  palette().color(QPalette::Disabled, QPalette::ButtonText),
                                  devicePixelRatioF()));
    button->setProperty("symbol", QString::fromLatin1(symbol));
}

QString TransportBar::readoutText(std::int64_t frame,
                                  const SwingModel::FrameDuration& frameDuration)
{
    // `QString::number` ignores the locale, so the decimal sign is always a point.
    return QString::number(frame) + QStringLiteral("  ·  ") +
           QString::number(frameDuration.seconds(frame), 'f', 3) + QStringLiteral(" s");
}

// A loop can have its points set and still be off, so the bounds and the on or off state are
// reported separately.
QString TransportBar::loopSummary(const AnalysisCore::Playhead& playhead)
{
    const auto& loop = playhead.loop();
    if (!loop)
        return QStringLiteral("No loop set");
    return QStringLiteral("Loop %1 to %2, %3")
        .arg(loop->lowerBound)
        .arg(loop->upperBound)
        .arg(playhead.isLooping() ? QStringLiteral("on") : QStringLiteral("off"));
}

// Can be called as often as the frame changes: icons are redrawn only when their state differs.
// With these parameters it hides `QWidget::show()`, which has to be called through a `QWidget`
// pointer or replaced by `setVisible`.
void TransportBar::show(const AnalysisCore::Playhead& playhead,
                        const SwingModel::FrameDuration& frameDuration, bool isPlaying)
{
    // The null icon test forces a drawing when there is no picture yet, even if the flag already
    // agrees. The texts name what a click will do, so a playing bar says "Pause".
    if (isPlaying != isPlaying_ || playPause_->icon().isNull()) {
        isPlaying_ = isPlaying;
        setSymbol(playPause_, isPlaying ? "pause.fill" : "play.fill");
        playPause_->setToolTip(isPlaying ? QStringLiteral("Pause (Space)")
                                         : QStringLiteral("Play (Space)"));
        playPause_->setAccessibleName(isPlaying ? QStringLiteral("Pause") : QStringLiteral("Play"));
    }
    if (playhead.isLooping() != isLooping_ || loopButton_->icon().isNull()) {
        isLooping_ = playhead.isLooping();
        setSymbol(loopButton_, isLooping_ ? "repeat.circle.fill" : "repeat.circle");
    }
    // This asks whether a loop is set, not whether it is on; otherwise a loop switched off could
    // not be switched on again.
    const bool hasLoop = playhead.loop().has_value();
    loopButton_->setEnabled(hasLoop);
    clearButton_->setEnabled(hasLoop);
    toggleLoopKey_->setEnabled(hasLoop);
    loopButton_->setAccessibleDescription(loopSummary(playhead));
    // A speed without a segment gives a null button, and the segment checked before then stays
    // checked.
    if (auto* segment = speeds_->button(playhead.speed().value()); segment && !segment->isChecked())
        segment->setChecked(true);
    readout_->setText(readoutText(playhead.frame(), frameDuration));
    readout_->setAccessibleName(
        QStringLiteral("Frame %1 of %2").arg(playhead.frame()).arg(playhead.lastFrame()));
}

void TransportBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

// `addWidget` takes a widget out of the row that held it before, so a widget can pass from one row
// to the other whichever row is filled first.
void TransportBar::fill(QBoxLayout* row, std::initializer_list<QWidget*> leading,
                        std::initializer_list<QWidget*> trailing)
{
    while (QLayoutItem* item = row->takeAt(0))
        delete item; // the item only, never its widget
    for (QWidget* widget : leading)
        row->addWidget(widget);
    row->addStretch(1);
    for (QWidget* widget : trailing)
        row->addWidget(widget);
}

void TransportBar::arrange()
{
    // The two 12s are the left and right margins of the outer layout and the 10s below are the
    // spacing of the first row; they must change together with the values set in the constructor.
    const int room = width() - (12 + 12);
    const int controls = controls_->sizeHint().width() + 10 + loopControls_->sizeHint().width();
    const int leastControls =
        controls_->minimumSizeHint().width() + 10 + loopControls_->minimumSizeHint().width();
    // Tried from widest to narrowest. One row needs the preferred widths: if the controls want 700
    // and the readout 140, `room` must be at least 850. Below that the readout moves down, and the
    // controls may shrink to their minimum, mainly by narrowing the speed picker. Only when even
    // that does not fit does the loop group move down too.
    const auto arrangement = room >= controls + 10 + readout_->sizeHint().width()
                                 ? Arrangement::oneRow
                             : room >= leastControls ? Arrangement::readoutBelow
                                                     : Arrangement::loopBelow;
    // Most resizes stay within one arrangement, and the rows are then left untouched.
    if (arrangement == arrangement_)
        return;
    arrangement_ = arrangement;
    switch (arrangement) {
    case Arrangement::oneRow:
        fill(firstRow_, {controls_, loopControls_}, {readout_});
        fill(secondRow_, {}, {});
        break;
    case Arrangement::readoutBelow:
        fill(firstRow_, {controls_, loopControls_}, {});
        fill(secondRow_, {}, {readout_});
        break;
    case Arrangement::loopBelow:
        fill(firstRow_, {controls_}, {});
        fill(secondRow_, {loopControls_}, {readout_});
        break;
    }
    // At the start of its own row the loop's group needs no divider before it.
    loopDivider_->setVisible(arrangement != Arrangement::loopBelow);
}

} // namespace ReviewUI
