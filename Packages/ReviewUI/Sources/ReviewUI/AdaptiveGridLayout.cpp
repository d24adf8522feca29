/*
 * Arranges layout items in equal columns and derives the number of columns from the width at hand.
 * Measuring and placing share one routine, so the height reported for a width is the height the
 * items take when that width is applied. The layout owns its items and keeps them in the order
 * they were added, which is also the order of the cells.
 */
#include "ReviewUI/AdaptiveGridLayout.h"

#include <QWidget>

#include <algorithm>

namespace ReviewUI {

AdaptiveGridLayout::AdaptiveGridLayout(int minimumColumnWidth, int horizontalSpacing,
                                       int verticalSpacing, QWidget* parent)
    : QLayout(parent), minimumColumnWidth_(std::max(minimumColumnWidth, 1)),
      horizontalSpacing_(horizontalSpacing), verticalSpacing_(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

AdaptiveGridLayout::~AdaptiveGridLayout()
{
    // Deletes the layout items only; a widget belongs to its parent widget, not to its item.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

int AdaptiveGridLayout::columnsFor(int width) const
{
    // n columns need n widths and n - 1 gaps, so adding one gap to the width makes the division
    // exact. With a minimum of 100 and a gap of 10, a width of 320 gives 330 / 110 = 3 columns,
    // and 319 gives 2.
    return std::max(1, (width + horizontalSpacing_) / (minimumColumnWidth_ + horizontalSpacing_));
}

void AdaptiveGridLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
}

int AdaptiveGridLayout::count() const
{
    return static_cast<int>(items_.size());
}

QLayoutItem* AdaptiveGridLayout::itemAt(int index) const
{
    // Qt walks a layout by raising the index until it gets null, so an index past the end must be
    // answered with nullptr.
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* AdaptiveGridLayout::takeAt(int index)
{
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations AdaptiveGridLayout::expandingDirections() const
{
    return Qt::Horizontal;
}

bool AdaptiveGridLayout::hasHeightForWidth() const
{
    return true;
}

int AdaptiveGridLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize AdaptiveGridLayout::minimumSize() const
{
    // One column: the widest item's minimum, at least the column's.
    int width = minimumColumnWidth_;
    for (const QLayoutItem* item : items_)
        width = std::max(width, item->minimumSize().width());
    const QMargins m = contentsMargins();
    // The margins are added before measuring because arrange takes them off again.
    return {width + m.left() + m.right(), heightForWidth(width + m.left() + m.right())};
}

QSize AdaptiveGridLayout::sizeHint() const
{
    // Every item on one line, as a wide window would show them.
    const int n = count();
    const QMargins m = contentsMargins();
    const int width =
        n * minimumColumnWidth_ + std::max(n - 1, 0) * horizontalSpacing_ + m.left() + m.right();
    return {width, heightForWidth(width)};
}

void AdaptiveGridLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int AdaptiveGridLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int columns = columnsFor(area.width());
    // The division rounds down, so a few pixels may stay free at the end of a line: 325 wide with
    // 3 columns and gaps of 10 gives 305 / 3 = 101, with 2 left over.
    const int columnWidth =
        std::max(1, (area.width() - (columns - 1) * horizontalSpacing_) / columns);
    int y = area.y();
    int total = 0;
    for (int first = 0; first < count(); first += columns) {
        const int last = std::min(first + columns, count());
        int lineHeight = 0;
        for (int i = first; i < last; ++i) {
            const QLayoutItem* item = items_.at(i);
            // An item whose height depends on its width, such as a wrapped label, is measured at
            // the real column width.
            const int height = item->hasHeightForWidth() ? item->heightForWidth(columnWidth)
                                                         : item->sizeHint().height();
            lineHeight = std::max(lineHeight, height);
        }
        // A second pass is needed because the line's height is known only after all its items are
        // measured.
        if (apply)
            for (int i = first; i < last; ++i) {
                const int x = area.x() + (i - first) * (columnWidth + horizontalSpacing_);
                items_.at(i)->setGeometry(QRect(x, y, columnWidth, lineHeight));
            }
        // The total counts gaps between lines only, while y also moves past a gap after the last
        // line, so the height cannot be taken from y.
        if (first > 0)
            total += verticalSpacing_;
        total += lineHeight;
        y += lineHeight + verticalSpacing_;
    }
    const QMargins m = contentsMargins();
    return total + m.top() + m.bottom();
}

} // namespace ReviewUI
