/*
 * Builds a fixed-size, window-modal list of the catalogue's shortcuts, all of it once in the
 * constructor. One key cap width is measured over every group first and then handed down through
 * the blocks to their rows, so that titles line up across the whole sheet. The blocks fill a
 * two-column grid inside a scroll area, and the dialog's finished signal passes the closing on to
 * the caller.
 */
#include "ReviewUI/KeyboardShortcutsOverlay.h"

#include "ReviewUI/ShortcutCatalogue.h"

#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace ReviewUI {

namespace {

// Used both to measure the caps and to draw them; the two must agree, or the widest text would not
// fit its fixed width.
QFont keyCapFont(const QWidget* row)
{
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(row->font().pointSizeF());
    return mono;
}

/// Every key cap is as wide as the widest ("Backspace", "Shift+←"), at least 54 points plus its
/// padding, so the titles beside them start on one line.
int keyCapWidth(const QWidget* overlay)
{
    const QFontMetrics metrics(keyCapFont(overlay));
    int widest = 54;
    for (ShortcutGroup group : allShortcutGroups)
        for (const ShortcutEntry& entry : ShortcutCatalogue::entries(group))
            widest = std::max(widest, metrics.horizontalAdvance(entry.keyCap()));
    // The 12 is the 6-point margin that rowOf() puts on each side of the cap, so the two change
    // together. A widest text of 70 gives caps of 82, and short texts alone give 66.
    return widest + 12;
}

// The row belongs to `parent`, which deletes it.
QWidget* rowOf(const ShortcutEntry& entry, int capWidth, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("shortcutRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* cap = new QLabel(entry.keyCap(), row);
    cap->setObjectName(QStringLiteral("keyCap"));
    cap->setFont(keyCapFont(row));
    cap->setFixedWidth(capWidth);
    cap->setContentsMargins(6, 2, 6, 2);
    cap->setStyleSheet(QStringLiteral("QLabel { background: rgba(128, 128, 128, 46); "
                                      "border-radius: 4px; }"));
    auto* title = new QLabel(QString::fromStdString(entry.title), row);
    title->setObjectName(QStringLiteral("shortcutTitle"));
    title->setContentsMargins(0, 2, 0, 2); // on the key cap's text line
    layout->addWidget(cap, 0, Qt::AlignTop);
    layout->addWidget(title, 0, Qt::AlignTop);
    layout->addStretch(1);
    // Gives the whole row one spoken name, the title followed by its keys.
    row->setAccessibleName(QString::fromStdString(entry.title) + QStringLiteral(", ") +
                           entry.keyCap());
    return row;
}

QWidget* blockOf(ShortcutGroup group, int capWidth, QWidget* parent)
{
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("shortcutGroup"));
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // The length is passed along with the data, so the text needs no closing null.
    auto* heading =
        new QLabel(QString::fromUtf8(SwingModel::rawValue(group).data(),
                                     static_cast<qsizetype>(SwingModel::rawValue(group).size())),
                   block);
    heading->setObjectName(QStringLiteral("groupHeading"));
    QFont bold = heading->font();
    bold.setBold(true);
    // Slightly smaller than the rows' text: 13 points become 11.96.
    bold.setPointSizeF(bold.pointSizeF() * 0.92);
    heading->setFont(bold);
    // Only the alpha of the palette's own text colour changes, so the heading starts from the
    // theme's colour, light or dark.
    QPalette secondary = heading->palette();
    QColor text = secondary.color(QPalette::WindowText);
    text.setAlphaF(0.6F);
    secondary.setColor(QPalette::WindowText, text);
    heading->setPalette(secondary);
    layout->addWidget(heading);
    for (const ShortcutEntry& entry : ShortcutCatalogue::entries(group))
        layout->addWidget(rowOf(entry, capWidth, block));
    // Takes up spare height, so the rows stay together under their heading.
    layout->addStretch(1);
    return block;
}

} // namespace

KeyboardShortcutsOverlay::KeyboardShortcutsOverlay(std::function<void()> onDismiss, QWidget* parent)
    : QDialog(parent), onDismiss_(std::move(onDismiss))
{
    setObjectName(QStringLiteral("keyboardShortcuts"));
    setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    setAccessibleName(QStringLiteral("Keyboard shortcuts"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(640, 520);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    auto* title = new QLabel(QStringLiteral("Keyboard Shortcuts"), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    header->addWidget(title);
    header->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("doneButton"));
    // Makes Return press Done; Escape is handled by QDialog itself.
    done->setDefault(true);
    done->setAutoDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(done);
    layout->addLayout(header);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("shortcutList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* grid = new QWidget(scroll);
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(20, 20, 20, 20);
    cells->setVerticalSpacing(24);
    cells->setHorizontalSpacing(16);
    // Measured on the grid because the rows sit inside it and take their font from it.
    const int capWidth = keyCapWidth(grid);
    int index = 0;
    for (ShortcutGroup group : allShortcutGroups) {
        // Fills left to right, then down: the fourth group has index 3 and lands in row 1, column
        // 1.
        cells->addWidget(blockOf(group, capWidth, grid), index / 2, index % 2,
                         Qt::AlignTop | Qt::AlignLeft);
        ++index;
    }
    // Equal stretch shares spare width evenly between the columns.
    cells->setColumnStretch(0, 1);
    cells->setColumnStretch(1, 1);
    // Sends spare height to the bottom. After four groups `index` is 4 and the empty row 2 takes
    // it; after five it is 5, and row 2, holding the last block, takes it with the block aligned
    // to the top.
    cells->setRowStretch(index / 2, 1);
    scroll->setWidget(grid);
    layout->addWidget(scroll, 1);

    // Done, Return, Escape and closing the window all end here, once.
    connect(this, &QDialog::finished, this, [this] {
        // The callback may be empty. QDialog has already hidden the sheet when it emits finished.
        if (onDismiss_)
            onDismiss_();
    });
}

} // namespace ReviewUI
