/*
 * Builds a section with a club picker, a camera picker and a button that passes the shown club on
 * to later swings. Everything shown comes from one stored `ShotTagging`: `setTagging` replaces it
 * and then updates the three controls. The signal handlers look up its callbacks at the moment of
 * the click, so they use the latest set. A choice goes out through a callback and leaves the
 * stored tags as they were until the next `setTagging`.
 */
#include "ReviewUI/ShotPanel.h"
#include "ReviewUI/WheelPolicy.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace ReviewUI {

namespace {

using SwingModel::Club;
using SwingModel::ClubFamily;
using SwingModel::ViewAngle;

// A string view need not end in a null character, so its length is passed along.
QString text(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The order here is the order in the camera picker. `setTagging` finds its entry by value, so a
// view left out of this list would leave the picker blank.
constexpr ViewAngle views[] = {ViewAngle::unknown, ViewAngle::downTheLine, ViewAngle::faceOn};

QString viewTitle(ViewAngle view)
{
    switch (view) {
    case ViewAngle::downTheLine:
        return QStringLiteral("Down the line");
    case ViewAngle::faceOn:
        return QStringLiteral("Face on");
    case ViewAngle::unknown:
        break;
    }
    return QStringLiteral("Not set");
}

/// A heading inside the club list that cannot be chosen.
void addHeading(QComboBox* box, const QString& title)
{
    box->addItem(title);
    auto* model = qobject_cast<QStandardItemModel*>(box->model());
    // The title was appended just above, so its item is the last row of the box's default item
    // model.
    auto* item = model->item(box->count() - 1);
    item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
    QFont font = item->font();
    font.setBold(true);
    item->setFont(font);
}

} // namespace

ShotPanel::ShotPanel(QWidget* parent) : PanelSection(QStringLiteral("Shot"), parent)
{
    setObjectName(QStringLiteral("shotPanel"));
    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);

    club_ = new QComboBox(this);
    club_->setObjectName(QStringLiteral("clubPicker"));
    // Index 0 carries no data. The handler below reads that as an empty string and reports no
    // club.
    club_->addItem(QStringLiteral("Not set"));
    for (const auto& [family, raw] : SwingModel::RawEnum<ClubFamily>::cases) {
        addHeading(club_, text(SwingModel::title(family)));
        for (const auto club : SwingModel::clubsIn(family))
            club_->addItem(text(SwingModel::title(club)),
                           QString::fromUtf8(SwingModel::rawValue(club).data()));
    }
    // `activated` also fires when the same entry is chosen again; only the user's choice acts.
    connect(club_, &QComboBox::activated, this, [this](int index) {
        const auto raw = club_->itemData(index).toString().toStdString();
        const auto club = raw.empty() ? std::nullopt : SwingModel::fromRaw<Club>(raw);
        if (tagging_.onSetClub)
            tagging_.onSetClub(club);
    });
    form->addRow(QStringLiteral("Club"), club_);

    tagNext_ = new QPushButton(this);
    tagNext_->setObjectName(QStringLiteral("tagNext"));
    connect(tagNext_, &QPushButton::clicked, this, [this] {
        // Reads the club at click time, so the button needs no new connection when the tags
        // change.
        if (tagging_.club && tagging_.onApplyClubToRest)
            tagging_.onApplyClubToRest(*tagging_.club);
    });
    form->addRow(tagNext_);

    camera_ = new QComboBox(this);
    camera_->setObjectName(QStringLiteral("cameraPicker"));
    for (const auto view : views)
        camera_->addItem(viewTitle(view), static_cast<int>(view));
    connect(camera_, &QComboBox::activated, this, [this](int index) {
        if (tagging_.onSetView)
            tagging_.onSetView(static_cast<ViewAngle>(camera_->itemData(index).toInt()));
    });
    form->addRow(QStringLiteral("Camera"), camera_);
    takeWheelOnlyWhenFocused({club_, camera_});
    body()->addLayout(form);
    // Comes last because `setTagging` uses all three controls. The default tags select "Not set"
    // in both pickers and hide the button.
    setTagging({});
}

void ShotPanel::setTagging(ShotTagging tagging)
{
    tagging_ = std::move(tagging);
    const auto raw =
        tagging_.club ? QString::fromUtf8(SwingModel::rawValue(*tagging_.club).data()) : QString();
    // Setting the index from code does not emit `activated`, so showing stored tags never calls
    // back to the owner.
    club_->setCurrentIndex(raw.isEmpty() ? 0 : club_->findData(raw));
    camera_->setCurrentIndex(camera_->findData(static_cast<int>(tagging_.view)));

    const auto count = tagging_.untaggedAfter;
    tagNext_->setVisible(tagging_.club.has_value() && count >= 1);
    if (tagging_.club) {
        tagNext_->setText(QStringLiteral("Tag next ") + QString::number(count));
        tagNext_->setToolTip(QStringLiteral("Uses ") + text(SwingModel::title(*tagging_.club)) +
                             QStringLiteral(" for the ") + QString::number(count) +
                             QStringLiteral(" later swing") +
                             (count == 1 ? QString() : QStringLiteral("s")) +
                             QStringLiteral(" in this session with no club yet. Anything already "
                                            "tagged is left alone, and nothing before this swing "
                                            "is touched."));
    }
}

} // namespace ReviewUI
