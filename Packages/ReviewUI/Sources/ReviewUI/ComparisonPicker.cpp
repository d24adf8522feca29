/*
 * Builds the list of swings to compare with and reports one outcome, a pick or a cancel. The
 * constructor asks for the swings session by session, drops the subject, and flattens titles and
 * swings into rows for a read-only model, which the delegate paints through the custom roles. A
 * click on a swing runs onPick, while a closing that comes first runs onCancel from done(). Both
 * paths share answered_, so at most one of the two callbacks runs, and only once.
 */
#include "ReviewUI/ComparisonPicker.h"

#include "ReviewUI/ScreenStyle.h"
#include "ReviewUI/Symbols.h"
#include "SwingModel/Club.h"

#include <QAbstractListModel>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <optional>
#include <variant>

namespace ReviewUI {

using namespace ScreenStyle;

namespace {

constexpr int headerHeight = 28;
constexpr int rowHeight = 32;
constexpr int warningSize = 14;
const char* const noStrike = "No strike detected — this one cannot be aligned";

// Numbered above Qt::UserRole so that these roles cannot collide with Qt's own.
enum Role { isHeaderRole = Qt::UserRole + 1, clubRole, warnsRole };

struct Header {
    std::string title;
};

} // namespace

/// Sections and rows flattened into one list: a section's title, then its swings.
class ComparisonPicker::Model : public QAbstractListModel {
public:
    using Row = std::variant<Header, SwingModel::SwingRecord>;

    explicit Model(std::vector<Row> rows, QObject* parent)
        : QAbstractListModel(parent), rows_(std::move(rows))
    {
    }

    // The list is flat, so a valid parent, which is one of its rows, has no children.
    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }

    // Null for a section title as well as for an index that is invalid or past the end; the click
    // handler relies on this to ignore titles.
    const SwingModel::SwingRecord* swing(const QModelIndex& index) const
    {
        if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
            return nullptr;
        return std::get_if<SwingModel::SwingRecord>(&rows_[static_cast<std::size_t>(index.row())]);
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // A title stays enabled, so it is not treated as a disabled item, but it cannot be
        // selected.
        return swing(index) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        const auto& row = rows_[static_cast<std::size_t>(index.row())];
        if (const auto* header = std::get_if<Header>(&row)) {
            if (role == Qt::DisplayRole)
                return text(header->title);
            if (role == isHeaderRole)
                return true;
            return {};
        }
        // The title case has returned by now, so the row must hold a swing and std::get cannot
        // throw.
        const auto& record = std::get<SwingModel::SwingRecord>(row);
        switch (role) {
        case Qt::DisplayRole:
            // Ordinals count from zero: ordinal 0 reads "Swing 1".
            return QString("Swing %1").arg(record.ordinal + 1);
        case isHeaderRole:
            return false;
        case clubRole:
            return record.club ? text(std::string(SwingModel::title(*record.club))) : QString();
        case warnsRole:
            return !record.impactDetectedFrame.has_value();
        case Qt::ToolTipRole:
            // An empty QVariant means no tooltip, so only a swing without a detected impact
            // explains its warning.
            return record.impactDetectedFrame ? QVariant() : QVariant(QString(noStrike));
        default:
            return {};
        }
    }

private:
    std::vector<Row> rows_;
};

/// Paints a section title, or a swing row: its name, its club and the missing-strike warning.
class ComparisonPicker::RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        // No width of its own: a row is as wide as the list shows it, with or without the
        // vertical scroll bar, so the list never scrolls sideways.
        return {0, index.data(isHeaderRole).toBool() ? headerHeight : rowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        const QWidget* view = option.widget;
        // The painter is shared between rows, so its font and pen are put back before either way
        // out.
        painter->save();
        QRect area = option.rect.adjusted(16, 0, -16, 0);
        if (index.data(isHeaderRole).toBool()) {
            QFont font = styled(TextStyle::caption);
            font.setBold(true);
            painter->setFont(font);
            painter->setPen(faded(view, secondary));
            painter->drawText(area, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
                              index.data().toString());
            painter->restore();
            return;
        }
        if (option.state & QStyle::State_MouseOver)
            painter->fillRect(option.rect.adjusted(8, 1, -8, -1), faded(view, quinary));
        painter->setFont(styled(TextStyle::body));
        painter->setPen(view->palette().color(QPalette::WindowText));
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
        if (index.data(warnsRole).toBool()) {
            const QPixmap warning = Symbols::pixmap("exclamationmark.triangle", warningSize, orange,
                                                    view->devicePixelRatioF());
            // In a row 420 wide the area ends at 403, so the sign starts at 389; the area then
            // shrinks by 14 + 8 to end at 381, which leaves the club name a gap of 8.
            painter->drawPixmap(area.right() - warningSize, area.center().y() - warningSize / 2,
                                warning);
            area.setRight(area.right() - warningSize - 8);
        }
        painter->setFont(styled(TextStyle::body));
        painter->setPen(faded(view, secondary));
        painter->drawText(area, Qt::AlignRight | Qt::AlignVCenter, index.data(clubRole).toString());
        painter->restore();
    }
};

ComparisonPicker::ComparisonPicker(Inputs inputs, QWidget* parent)
    : QDialog(parent), inputs_(std::move(inputs))
{
    setObjectName("comparisonPicker");
    setWindowTitle("Compare");
    setWindowModality(Qt::WindowModal);
    setFixedSize(420, 520);

    std::vector<Model::Row> rows;
    for (const auto& session : inputs_.sessions) {
        auto swings =
            inputs_.swings ? inputs_.swings(session.id) : std::vector<SwingModel::SwingRecord>{};
        // Runs before the emptiness check, so a session whose only swing is the subject gets no
        // title either.
        std::erase_if(swings, [&](const auto& s) { return s.id == inputs_.subject.id; });
        if (swings.empty())
            continue;
        rows.emplace_back(Header{session.title});
        for (auto& swing : swings)
            rows.emplace_back(std::move(swing));
    }
    // The rows are complete before the model is made, because the model has no way to announce
    // later changes to a view.
    model_ = new Model(std::move(rows), this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 16, 16, 16);
    headerRow->addWidget(label(QString("Compare Swing %1 with").arg(inputs_.subject.ordinal + 1),
                               TextStyle::headline, "pickerTitle"));
    headerRow->addStretch(1);
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("cancelButton");
    // Otherwise Return could press Cancel, since a dialog makes an auto-default button its
    // default.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    headerRow->addWidget(cancel);
    layout->addWidget(header);

    layout->addWidget(divider(this));

    list_ = new QListView;
    list_->setObjectName("pickerList");
    list_->setModel(model_);
    list_->setItemDelegate(new RowDelegate(list_));
    // Without tracking, moves with no button pressed would not reach the list, and the delegate's
    // hover fill depends on them.
    list_->setMouseTracking(true);
    list_->setFrameShape(QFrame::NoFrame);
    // A click is the whole choice, so no row is left looking selected.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    // Titles are 28 high and swings 32, so one measured height must not be applied to the whole
    // list.
    list_->setUniformItemSizes(false);
    list_->viewport()->setAttribute(Qt::WA_Hover);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        const auto* swing = model_->swing(index);
        if (!swing || answered_)
            return;
        // Set before the callback: if onPick closes the sheet, done() then finds the question
        // answered and does not report a cancel too. A second click is ignored for the same
        // reason.
        answered_ = true;
        if (inputs_.onPick)
            inputs_.onPick(*swing);
    });
    layout->addWidget(list_, 1);
}

ComparisonPicker::~ComparisonPicker() = default;

// Cancel, Escape and the window's close button arrive here through reject(). The flag is set
// before onCancel, so a callback that closes the sheet again does not run twice.
void ComparisonPicker::done(int result)
{
    if (!answered_) {
        answered_ = true;
        if (inputs_.onCancel)
            inputs_.onCancel();
    }
    QDialog::done(result);
}

} // namespace ReviewUI
