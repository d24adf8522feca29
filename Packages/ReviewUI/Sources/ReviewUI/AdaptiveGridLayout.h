#pragma once

#include <QLayout>
#include <QList>

namespace ReviewUI {

/// A grid of as many equal columns, each at least `minimumColumnWidth` wide, as the width it is
/// given holds, filled line by line in the order the items were added; each item sits at the
/// top leading corner of its cell. Unlike a QGridLayout it reflows whenever its width changes,
/// and it asks for no more than one column's width, so a narrower window takes fewer columns
/// instead of a horizontal scroll bar.
class AdaptiveGridLayout : public QLayout {
public:
    AdaptiveGridLayout(int minimumColumnWidth, int horizontalSpacing, int verticalSpacing,
                       QWidget* parent = nullptr);
    ~AdaptiveGridLayout() override;

    /// How many columns a width of `width` holds (at least one).
    int columnsFor(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    /// Lays the items out in `rect` (only measures when `apply` is false); returns the height.
    int arrange(const QRect& rect, bool apply) const;

    int minimumColumnWidth_;
    int horizontalSpacing_;
    int verticalSpacing_;
    QList<QLayoutItem*> items_;
};

} // namespace ReviewUI
