/*
 * Shows a strip that tells how many previous libraries are kept and how much space they take, with
 * buttons to reveal them, delete the oldest or dismiss the notice. The buttons only call the
 * caller's actions: nothing here touches the disk, shortens the list or hides the strip. After a
 * change the caller passes the new list and total to setLibraries(), which updates everything
 * shown.
 */
#include "ReviewUI/LibraryHousekeepingNotice.h"

#include "ReviewUI/ByteCount.h"
#include "ReviewUI/ScreenStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace ReviewUI {

QString LibraryHousekeepingNotice::titleText(std::size_t count)
{
    // Only one takes the singular; zero reads "0 previous libraries".
    if (count == 1)
        return "A previous library is being kept";
    return QString::number(count) + " previous libraries are being kept";
}

QString LibraryHousekeepingNotice::detailText(std::int64_t totalBytes)
{
    return fileSizeText(totalBytes) +
           " on disk. They are your backups from importing — nothing deletes them but you.";
}

LibraryHousekeepingNotice::LibraryHousekeepingNotice(Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions))
{
    setObjectName("housekeepingNotice");
    using namespace ScreenStyle;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(symbol("clock.arrow.circlepath", 18, faded(this, secondary), this));

    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    title_ = label({}, TextStyle::callout, "title");
    detail_ = label({}, TextStyle::caption, "detail", true);
    colour(detail_, faded(this, secondary));
    lines->addWidget(title_);
    lines->addWidget(detail_);
    row->addLayout(lines, 1);

    auto* reveal = new QPushButton("Reveal");
    reveal->setObjectName("revealButton");
    // The list is read at the click, so the action gets the libraries last set, not those at
    // construction.
    connect(reveal, &QPushButton::clicked, this, [this] {
        if (actions_.onReveal)
            actions_.onReveal(libraries_);
    });
    deleteOldest_ = new QPushButton("Delete Oldest");
    deleteOldest_->setObjectName("deleteOldestButton");
    connect(deleteOldest_, &QPushButton::clicked, this, [this] {
        // The list is newest first, so the last is the oldest.
        if (!libraries_.empty() && actions_.onDeleteOldest)
            actions_.onDeleteOldest(libraries_.back());
    });
    auto* dismiss = new QPushButton("Dismiss");
    dismiss->setObjectName("dismissButton");
    connect(dismiss, &QPushButton::clicked, this, [this] {
        if (actions_.onDismiss)
            actions_.onDismiss();
    });
    row->addWidget(reveal);
    row->addWidget(deleteOldest_);
    row->addWidget(dismiss);
    // Puts the empty state through the same path as later updates; it must follow the creation of
    // both labels and the delete button.
    setLibraries({}, 0);
}

// `libraries` must come newest first, as the delete button takes the last one. The total is shown
// as given, not worked out from the paths.
void LibraryHousekeepingNotice::setLibraries(std::vector<std::filesystem::path> libraries,
                                             std::int64_t totalBytes)
{
    libraries_ = std::move(libraries);
    // Counts the member, since the parameter has just been moved from.
    title_->setText(titleText(libraries_.size()));
    detail_->setText(detailText(totalBytes));
    deleteOldest_->setVisible(!libraries_.empty());
    setAccessibleName("Previous libraries are being kept, " + fileSizeText(totalBytes) +
                      " on disk");
}

void LibraryHousekeepingNotice::paintEvent(QPaintEvent*)
{
    // The palette is read at each paint, so the background follows a change of theme.
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::AlternateBase));
}

} // namespace ReviewUI
