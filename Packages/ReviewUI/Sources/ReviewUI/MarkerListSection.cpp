#include "ReviewUI/MarkerListSection.h"
#include "ReviewUI/ReusedRows.h"
#include "ReviewUI/ScreenStyle.h"

#include "ReviewUI/Symbols.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

namespace ReviewUI {

struct MarkerListSection::Row : QWidget {
    std::string id;
    QLineEdit* label = nullptr;
    QLabel* frame = nullptr;
    QToolButton* remove = nullptr;

    explicit Row(QWidget* parent) : QWidget(parent)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        label = new QLineEdit(this);
        label->setObjectName(QStringLiteral("markerLabel"));
        label->setPlaceholderText(QStringLiteral("Label"));
        frame = secondaryLabel(QString(), this);
        frame->setObjectName(QStringLiteral("markerFrame"));
        frame->setWordWrap(false);
        frame->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        remove = new QToolButton(this);
        remove->setObjectName(QStringLiteral("deleteMarker"));
        remove->setAutoRaise(true);
        remove->setFocusPolicy(Qt::NoFocus);
        remove->setIcon(QIcon(Symbols::pixmap("trash", 16, ScreenStyle::red, 2)));
        layout->addWidget(label, 1);
        layout->addWidget(frame);
        layout->addWidget(remove);
    }
};

MarkerListSection::MarkerListSection(Callbacks callbacks, QWidget* parent)
    : PanelSection(QStringLiteral("Markers"), parent), callbacks_(std::move(callbacks))
{
    setObjectName(QStringLiteral("markersSection"));
    empty_ = secondaryLabel(QStringLiteral("None yet. Press M to add one."), this);
    empty_->setObjectName(QStringLiteral("noMarkers"));
    body()->addWidget(empty_);
}

void MarkerListSection::show(const std::vector<SwingModel::MarkerRecord>& markers)
{
    shown_ = markers;
    empty_->setVisible(markers.empty());
    // Rows follow their marker, not their place in the list: a reload that re-sorts the
    // markers while a label is being typed in moves that row with its marker, so the next
    // keystroke still renames the marker it was begun on.
    std::vector<Row*> ordered;
    ordered.reserve(markers.size());
    for (const auto& marker : markers) {
        const auto found = std::find_if(rows_.begin(), rows_.end(), [&](const Row* row) {
            return row && row->id == marker.id;
        });
        if (found != rows_.end()) {
            ordered.push_back(*found);
            *found = nullptr;
        } else {
            ordered.push_back(makeRow(marker.id));
        }
    }
    for (Row* gone : rows_)
        if (gone)
            retireRow(gone, body());
    rows_ = std::move(ordered);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        Row* row = rows_[i];
        // After the "None yet" hint, in the markers' order.
        const int at = static_cast<int>(i) + 1;
        if (body()->indexOf(row) != at) {
            body()->removeWidget(row);
            body()->insertWidget(at, row);
        }
        showRow(*row, markers[i]);
    }
}

MarkerListSection::Row* MarkerListSection::makeRow(const std::string& id)
{
    auto* row = new Row(this);
    row->id = id;
    row->setObjectName(QStringLiteral("markerRow"));
    connect(row->label, &QLineEdit::textEdited, this, [this, row](const QString& text) {
        if (callbacks_.onRename)
            callbacks_.onRename(row->id, text.toStdString());
    });
    // The edit is over: the field shows the label as stored, which a sync may have changed
    // while it was being typed in.
    connect(row->label, &QLineEdit::editingFinished, this, [this, row] {
        for (const auto& marker : shown_)
            if (marker.id == row->id)
                return showRow(*row, marker);
    });
    connect(row->remove, &QToolButton::clicked, this, [this, row] {
        if (callbacks_.onDelete)
            callbacks_.onDelete(row->id);
    });
    body()->addWidget(row);
    row->show();
    return row;
}

void MarkerListSection::showRow(Row& row, const SwingModel::MarkerRecord& marker)
{
    const QString label = QString::fromStdString(marker.label);
    // The label being typed in is the golfer's until the edit ends.
    if (row.label->text() != label && !row.label->hasFocus())
        row.label->setText(label);
    const QString frame = QString::number(marker.frame);
    if (row.frame->text() != frame)
        row.frame->setText(frame);
    const QString name = label + QStringLiteral(", frame ") + frame;
    if (row.accessibleName() != name) {
        row.setAccessibleName(name);
        row.remove->setAccessibleName(QStringLiteral("Delete marker ") + label);
    }
}

QWidget* MarkerListSection::row(int index) const
{
    return index >= 0 && index < rowCount() ? rows_[static_cast<std::size_t>(index)] : nullptr;
}

} // namespace ReviewUI
