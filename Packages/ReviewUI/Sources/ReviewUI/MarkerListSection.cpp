#include "ReviewUI/MarkerListSection.h"
#include "ReviewUI/ReusedRows.h"
#include "ReviewUI/ScreenStyle.h"

#include "ReviewUI/Symbols.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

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
    empty_->setVisible(markers.empty());
    reuseRows(rows_, markers.size(), body(), [&] {
        auto* row = new Row(this);
        row->setObjectName(QStringLiteral("markerRow"));
        connect(row->label, &QLineEdit::textEdited, this, [this, row](const QString& text) {
            if (callbacks_.onRename)
                callbacks_.onRename(row->id, text.toStdString());
        });
        connect(row->remove, &QToolButton::clicked, this, [this, row] {
            if (callbacks_.onDelete)
                callbacks_.onDelete(row->id);
        });
        return row;
    });
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const auto& marker = markers[i];
        Row* row = rows_[i];
        // A row that moves to another marker takes its label even while focused.
        const bool sameMarker = row->id == marker.id;
        row->id = marker.id;
        const QString label = QString::fromStdString(marker.label);
        if (row->label->text() != label && (!sameMarker || !row->label->hasFocus()))
            row->label->setText(label);
        const QString frame = QString::number(marker.frame);
        if (row->frame->text() != frame)
            row->frame->setText(frame);
        const QString name = label + QStringLiteral(", frame ") + frame;
        if (row->accessibleName() != name) {
            row->setAccessibleName(name);
            row->remove->setAccessibleName(QStringLiteral("Delete marker ") + label);
        }
    }
}

QWidget* MarkerListSection::row(int index) const
{
    return index >= 0 && index < rowCount() ? rows_[static_cast<std::size_t>(index)] : nullptr;
}

} // namespace ReviewUI
