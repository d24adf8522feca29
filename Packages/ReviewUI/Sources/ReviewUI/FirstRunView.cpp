/*
 * Lays out the empty-library screen as one column: header, advice rows, drop box, shortcuts link.
 * The advice comes from a static table, and the two callbacks given to the constructor are moved
 * straight into the drop box, which calls them for its button and for drops. The targeted state
 * lives in the box alone; the outer widget asks it and keeps no copy. The shortcut sheet is
 * guarded by a flag that the callback handed to it clears.
 */
#include "ReviewUI/FirstRunView.h"

#include "ReviewUI/KeyboardShortcutsOverlay.h"
#include "ReviewUI/ScreenStyle.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace ReviewUI {

using namespace ScreenStyle;

// Built on the first call and kept until the program ends, so the reference stays valid for
// callers. A row added here appears on the screen without further code, as the constructor loops
// over the table.
const std::vector<FirstRunView::Guidance>& FirstRunView::guidance()
{
    static const std::vector<Guidance> rows = {
        {"camera.on.rectangle", "Put the phone on a tripod",
         "Handheld footage moves the reference lines with the camera, which makes every "
         "measurement unreliable."},
        {"figure.golf", "Film down the line or face on",
         "Down the line: behind you on the line through your toes — not the ball-to-target line "
         "— at hand height. Face on: square to your chest. Pick one and keep it."},
        {"speedometer", "Record at 1080p120 in regular video mode",
         "Not Slo-Mo — sharing a Slo-Mo clip flattens it to 30fps and throws the extra frames "
         "away. Start recording about a second before you address the ball; the camera needs "
         "that long to reach full frame rate."},
    };
    return rows;
}

FirstRunView::FirstRunView(std::function<void()> onImport,
                           std::function<bool(const QUrl&)> onDropped, QWidget* parent)
    : QWidget(parent)
{
    setObjectName("firstRun");
    const QColor tint = palette().color(QPalette::Highlight);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(40, 40, 40, 40);
    outer->setSpacing(24);
    // Paired with the stretch added last, so spare height is split above and below and the column
    // sits in the middle.
    outer->addStretch(1);

    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    header->addWidget(symbol("figure.golf", 44, tint, this), 0, Qt::AlignHCenter);
    QLabel* name = label("Velloran", TextStyle::largeTitle, "productName");
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    header->addWidget(name, 0, Qt::AlignHCenter);
    QLabel* lead =
        label("Three things decide how useful your analysis will be.", TextStyle::body, "lead");
    colour(lead, faded(this, secondary));
    header->addWidget(lead, 0, Qt::AlignHCenter);
    outer->addLayout(header);

    auto* list = new QWidget;
    list->setObjectName("guidance");
    list->setFixedWidth(520);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(16);
    for (const Guidance& g : guidance()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        QLabel* icon = symbol(g.symbol, 22, tint, this);
        // The fixed width makes the titles line up, whatever the width of the symbol.
        icon->setFixedWidth(32);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* words = new QVBoxLayout;
        words->setSpacing(2);
        words->addWidget(label(text(g.title), TextStyle::headline, "guidanceTitle"));
        QLabel* detail = label(text(g.detail), TextStyle::callout, "guidanceDetail", true);
        colour(detail, faded(this, secondary));
        words->addWidget(detail);
        row->addLayout(words, 1);
        rows->addLayout(row);
    }
    // Centred by stretches rather than alignment, so the wrapped details get their full height.
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(list);
    centred->addStretch(1);
    outer->addLayout(centred);

    // Created without a parent; adding it to the layout hands ownership to this widget, so target_
    // stays valid as long as the screen lives.
    target_ = new VideoDropTarget(std::move(onImport), std::move(onDropped));
    outer->addWidget(target_, 0, Qt::AlignHCenter);

    auto* link = new QPushButton("Show Keyboard Shortcuts");
    link->setObjectName("showShortcuts");
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    QPalette linkPalette = link->palette();
    linkPalette.setColor(QPalette::ButtonText, tint);
    link->setPalette(linkPalette);
    connect(link, &QPushButton::clicked, this, &FirstRunView::showShortcuts);
    outer->addWidget(link, 0, Qt::AlignHCenter);
    outer->addStretch(1);
}

// Opens the sheet without blocking: open() returns at once, so the flag tells whether one is up. A
// second request while it is set does nothing.
void FirstRunView::showShortcuts()
{
    if (showsShortcuts_)
        return;
    showsShortcuts_ = true;
    // This callback is what lets the sheet be opened again; if it did not run, showsShortcuts_
    // would stay true and later requests would be dropped.
    auto* sheet = new KeyboardShortcutsOverlay([this] { showsShortcuts_ = false; }, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

bool FirstRunView::isTargeted() const
{
    return target_->isTargeted();
}

VideoDropTarget::VideoDropTarget(std::function<void()> onImport,
                                 std::function<bool(const QUrl&)> onDropped, QWidget* parent)
    : QWidget(parent), onDropped_(std::move(onDropped))
{
    setObjectName("dropTarget");
    setAccessibleName("Drop a video here, or choose one");
    setAcceptDrops(true);
    setMaximumWidth(520);
    setMinimumWidth(360);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(10);
    column->addWidget(symbol("arrow.down.doc", 28, faded(this, secondary), this), 0,
                      Qt::AlignHCenter);
    column->addWidget(label("Drop a video here", TextStyle::headline, "dropTitle"), 0,
                      Qt::AlignHCenter);
    auto* choose = new QPushButton("Choose a Video…");
    choose->setObjectName("chooseVideo");
    connect(choose, &QPushButton::clicked, this, [onImport] {
        if (onImport)
            onImport();
    });
    column->addWidget(choose, 0, Qt::AlignHCenter);
}

void VideoDropTarget::setTargeted(bool targeted)
{
    if (targeted_ == targeted)
        return;
    targeted_ = targeted;
    update();
}

// A drag with any URL lights the box up, not just one with a video; whether it is taken is decided
// at the drop by onDropped_.
void VideoDropTarget::dragEnterEvent(QDragEnterEvent* event)
{
    if (!event->mimeData()->hasUrls())
        return event->ignore();
    event->acceptProposedAction();
    setTargeted(true);
}

void VideoDropTarget::dragLeaveEvent(QDragLeaveEvent* event)
{
    setTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void VideoDropTarget::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the highlight has to be cleared here, whatever the
    // outcome.
    setTargeted(false);
    const QList<QUrl> urls = event->mimeData()->urls();
    // The tests run left to right, so front() is reached only with a non-empty list and a callback
    // that is set. With three files dropped, the first is offered and the others are left.
    if (urls.isEmpty() || !onDropped_ || !onDropped_(urls.front()))
        return event->ignore();
    event->acceptProposedAction();
}

void VideoDropTarget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    const qreal width = targeted_ ? 2 : 1;
    // Stroked inside the edge, as the border of the box and not around it.
    const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    QPainterPath path;
    path.addRoundedRect(box, 12, 12);
    if (targeted_) {
        QColor fill = accent;
        fill.setAlphaF(0.12);
        painter.fillPath(path, fill);
    }
    QPen pen(targeted_ ? accent : faded(this, 0.4 * secondary), width);
    // Dash lengths are in units of the pen width, so dividing keeps them at 6 and 4 pixels: width
    // 1 gives {6, 4}, width 2 gives {3, 2}. Without it the dashes would double in length while a
    // drag hovers.
    pen.setDashPattern({6 / width, 4 / width});
    // A square cap, Qt's default, would lengthen each dash by half the pen width at both ends and
    // eat into the gaps.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.drawPath(path);
}

} // namespace ReviewUI
