/*
 * Shows the annotations as a list of rows, each with an eye telling whether the annotation is
 * visible on the current frame and a sentence describing it. Each call to show brings the number
 * of rows in line with the list and then fills them by position, so a row is not tied to one
 * annotation. A click reports the id the row holds at that moment to the callback given at
 * construction.
 */
#include "ReviewUI/AnnotationListSection.h"
#include "ReviewUI/ReusedRows.h"
#include "ReviewUI/ScreenStyle.h"

#include "ReviewUI/AnnotationShapeSection.h"
#include "ReviewUI/Symbols.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace ReviewUI {

using SwingModel::Annotation;

/// One row: the eye, then the description; pressing it anywhere selects. Not highlighted.
struct AnnotationListSection::Row : QAbstractButton {
    std::string id;
    // Whether the annotation covers the frame shown. It is a plain field, so whoever changes it
    // must also ask for a repaint.
    bool eyeOpen = false;

    explicit Row(QWidget* parent) : QAbstractButton(parent)
    {
        // Clicking a row leaves the keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // The row grows with the font: a font height of 18 gives 22, while 14 gives the lower limit of
    // 20.
    QSize sizeHint() const override { return {120, std::max(20, fontMetrics().height() + 4)}; }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QColor secondary = ScreenStyle::faded(this, ScreenStyle::secondary);
        const int side = 16;
        // The device pixel ratio is passed on so that the symbol can be sharp on high-density
        // screens.
        const QPixmap eye =
            Symbols::pixmap(eyeOpen ? "eye" : "eye.slash", side, secondary, devicePixelRatioF());
        painter.drawPixmap(0, (height() - side) / 2, eye);
        painter.setPen(palette().color(QPalette::WindowText));
        // The text starts 22 pixels in, after the 16-pixel eye and a gap of 6, and is cut with an
        // ellipsis to what is left.
        const QRect textArea = rect().adjusted(side + 6, 0, 0, 0);
        painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(text(), Qt::ElideRight, textArea.width()));
    }
};

namespace {

QString whereItShows(const Annotation::Binding& binding)
{
    if (const auto* single = std::get_if<Annotation::Binding::Single>(&binding.value))
        return QStringLiteral("frame ") + QString::number(single->frame);
    if (const auto* range = std::get_if<Annotation::Binding::Range>(&binding.value))
        return QStringLiteral("frames ") + QString::number(range->from) + QStringLiteral(" to ") +
               QString::number(range->to);
    // Reached when the binding is neither a single frame nor a range.
    return QStringLiteral("every frame");
}

} // namespace

QString AnnotationListSection::describe(const Annotation& annotation)
{
    const QString where = whereItShows(annotation.binding);
    // A still without a source frame, like a text without its words below, falls through to the
    // plain title of its kind.
    if (annotation.kind == Annotation::Kind::pinnedStill && annotation.sourceFrame)
        return QStringLiteral("Pinned still of frame ") + QString::number(*annotation.sourceFrame) +
               QStringLiteral(", ") + where;
    if (annotation.kind == Annotation::Kind::text && annotation.text)
        return QStringLiteral("Text \"") + QString::fromStdString(*annotation.text) +
               QStringLiteral("\", ") + where;
    return AnnotationShapeSection::kindTitle(annotation.kind) + QStringLiteral(", ") + where;
}

AnnotationListSection::AnnotationListSection(std::function<void(const std::string&)> onSelect,
                                             QWidget* parent)
    : PanelSection(QStringLiteral("Annotations"), parent), onSelect_(std::move(onSelect))
{
    setObjectName(QStringLiteral("annotationsSection"));
    empty_ = secondaryLabel(QStringLiteral("None yet"), this);
    empty_->setObjectName(QStringLiteral("noAnnotations"));
    body()->addWidget(empty_);
}

void AnnotationListSection::show(const std::vector<Annotation>& annotations,
                                 const std::optional<std::string>& selectedID, std::int64_t frame)
{
    // The placeholder stays in the layout and is only hidden, so it can return when the last
    // annotation goes.
    empty_->setVisible(annotations.empty());
    // Rows are reused; only the surplus is made or removed.
    reuseRows(rows_, annotations.size(), body(), [&] {
        auto* row = new Row(this);
        row->setObjectName(QStringLiteral("annotationRow"));
        // The row is captured, not an id: after reuse the same row may stand for another
        // annotation, and the click must report the current one.
        connect(row, &QAbstractButton::clicked, this, [this, row] {
            if (onSelect_)
                onSelect_(row->id);
        });
        return row;
    });
    for (std::size_t i = 0; i < annotations.size(); ++i) {
        const Annotation& annotation = annotations[i];
        Row* row = rows_[i];
        row->id = annotation.id;
        const QString description = describe(annotation);
        // Show can run for every frame, so the text and accessible name are set only when they
        // differ.
        if (row->text() != description) {
            row->setText(description);
            row->setAccessibleName(description);
        }
        const bool eye = annotation.binding.covers(frame);
        if (row->eyeOpen != eye) {
            row->eyeOpen = eye;
            row->update();
        }
        // Selection is not painted; it is only told to assistive technology. With nothing
        // selected, the empty optional equals no id, so every row gets an empty state.
        const QString state = selectedID == annotation.id ? QStringLiteral("selected") : QString();
        if (row->accessibleDescription() != state)
            row->setAccessibleDescription(state);
    }
}

QAbstractButton* AnnotationListSection::row(int index) const
{
    // The index is signed and checked at both ends before the cast, as a negative one would turn
    // into a huge position.
    return index >= 0 && index < rowCount() ? rows_[static_cast<std::size_t>(index)] : nullptr;
}

bool AnnotationListSection::rowShowsEye(int index) const
{
    // An index outside the list counts as no eye.
    return index >= 0 && index < rowCount() && rows_[static_cast<std::size_t>(index)]->eyeOpen;
}

} // namespace ReviewUI
