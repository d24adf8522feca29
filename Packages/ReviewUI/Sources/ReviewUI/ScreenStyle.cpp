/*
 * Makes the fonts, colours and small widgets that screens are put together from. The builders
 * return widgets without a parent, so the caller owns each one until a layout or parent takes it.
 * Text colours are derived by `faded`, which reads a widget's palette at the moment of the call,
 * and applied by `colour`. `keepingPlaceOf` reserves height for messages that come and go, and
 * `fitHeightToContent` sizes a whole sheet once its width is set.
 */
#include "ReviewUI/ScreenStyle.h"

#include "ReviewUI/Symbols.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace ReviewUI::ScreenStyle {

QFont styled(TextStyle style)
{
    QFont font = QApplication::font();
    // A font sized in pixels reports a point size of -1, so 10 stands in for it. With a base of
    // 10, caption is 8.5 and largeTitle 21; body and headline keep the font's own size.
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10;
    switch (style) {
    case TextStyle::body:
        break;
    case TextStyle::headline:
        font.setBold(true);
        break;
    case TextStyle::caption:
        font.setPointSizeF(base - 1.5);
        break;
    case TextStyle::caption2:
        font.setPointSizeF(base - 2);
        break;
    case TextStyle::title3:
        font.setPointSizeF(base + 3);
        break;
    case TextStyle::callout:
        font.setPointSizeF(base - 0.5);
        break;
    case TextStyle::largeTitle:
        font.setPointSizeF(base + 11);
        font.setWeight(QFont::DemiBold);
        break;
    }
    return font;
}

QColor faded(const QWidget* widget, qreal alpha)
{
    QColor c = widget->palette().color(QPalette::WindowText);
    // Replaces the alpha rather than multiplying it. The result is a copy, so a later palette
    // change does not reach what was coloured with it.
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

void colour(QWidget* widget, const QColor& c)
{
    QPalette palette = widget->palette();
    // Both roles are set because widgets differ in which one they draw text with; the rest of the
    // palette is kept.
    palette.setColor(QPalette::WindowText, c);
    palette.setColor(QPalette::Text, c);
    widget->setPalette(palette);
}

QLabel* label(const QString& text, TextStyle style, const char* objectName, bool wraps)
{
    auto* l = new QLabel(text);
    l->setObjectName(objectName);
    l->setFont(styled(style));
    l->setWordWrap(wraps);
    l->setTextFormat(Qt::PlainText);
    l->setTextInteractionFlags(wraps ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
    return l;
}

QLabel* symbol(std::string_view name, int size, const QColor& tint, const QWidget* owner)
{
    auto* l = new QLabel;
    // Drawn for the owner's pixel density at this moment, or for 1.0 without an owner.
    l->setPixmap(Symbols::pixmap(name, size, tint, owner ? owner->devicePixelRatioF() : 1.0));
    l->setFixedSize(size, size);
    return l;
}

QFrame* divider(const QWidget* owner)
{
    auto* line = new QFrame;
    line->setObjectName("divider");
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain frame line is drawn in the WindowText colour, which `colour` sets.
    colour(line, faded(owner, quaternary));
    return line;
}

QProgressBar* spinner(const char* objectName, int width, int height)
{
    auto* busy = new QProgressBar;
    busy->setObjectName(objectName);
    // A range of 0 to 0 is what makes Qt show a busy bar instead of progress.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(width, height);
    return busy;
}

QWidget* emptyState(const QWidget* owner, std::string_view symbolName, const QString& title,
                    const QString& description, const char* objectName)
{
    auto* page = new QWidget;
    page->setObjectName(objectName);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);
    column->addStretch();
    column->addWidget(symbol(symbolName, 36, faded(owner, secondary), owner), 0, Qt::AlignHCenter);
    auto* heading = label(title, TextStyle::title3, "emptyTitle");
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading, 0, Qt::AlignHCenter);
    auto* words = label(description, TextStyle::body, "emptyText", true);
    words->setAlignment(Qt::AlignHCenter);
    colour(words, faded(owner, secondary));
    // Added without an alignment so that it gets the column's full width to wrap in; the text is
    // centred inside the label instead.
    column->addWidget(words);
    column->addStretch();
    return page;
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

namespace {

/// Lays its messages over one another across its whole width, and is as tall as the tallest of
/// them needs at that width, shown or hidden: a layout asks a hidden widget nothing, and would
/// close the gap.
class PlaceKeeper : public QWidget {
public:
    explicit PlaceKeeper(std::initializer_list<QWidget*> messages) : messages_(messages)
    {
        // The holder becomes the Qt parent and so deletes the messages with itself. The plain
        // pointers kept here need the messages to live as long as the holder.
        for (QWidget* message : messages_)
            message->setParent(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override
    {
        int tallest = 0;
        for (const QWidget* message : messages_)
            tallest =
                std::max(tallest, message->hasHeightForWidth() ? message->heightForWidth(width)
                                                               : message->sizeHint().height());
        return tallest;
    }

    QSize sizeHint() const override
    {
        int widest = 0;
        for (const QWidget* message : messages_)
            widest = std::max(widest, message->sizeHint().width());
        return {widest, heightForWidth(widest)};
    }

    QSize minimumSizeHint() const override
    {
        QSize least;
        for (const QWidget* message : messages_)
            least = least.expandedTo(message->minimumSizeHint());
        return least;
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // Hidden messages are placed too, so one that is shown later already fits.
        for (QWidget* message : messages_)
            message->setGeometry(rect());
    }

private:
    std::vector<QWidget*> messages_;
};

} // namespace

QWidget* keepingPlaceOf(std::initializer_list<QWidget*> messages)
{
    return new PlaceKeeper(messages);
}

void fitHeightToContent(QWidget* sheet)
{
    sheet->ensurePolished();
    // What changed inside (a row added, a line shown) is measured now, innermost first, not at
    // the next turn of the event loop: each holder then asks its content afresh.
    const auto inside = sheet->findChildren<QWidget*>();
    for (auto widget = inside.rbegin(); widget != inside.rend(); ++widget)
        if (QLayout* own = (*widget)->layout()) {
            own->invalidate();
            own->activate();
        }
    // The sheet's own layout is not among those of its children, so it is refreshed here, after
    // the ones it measures. The sheet must have a layout and its final width by now.
    QLayout* layout = sheet->layout();
    layout->invalidate();
    const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(sheet->width())
                                                   : layout->totalSizeHint().height();
    // The minimum is a floor: 180 needed against a minimum of 200 gives 200. Fixing the height
    // lets the sheet shrink as well as grow.
    sheet->setFixedHeight(std::max(needed, layout->totalMinimumSize().height()));
}

} // namespace ReviewUI::ScreenStyle
