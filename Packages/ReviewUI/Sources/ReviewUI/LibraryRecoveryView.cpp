/*
 * Lays out the screen shown in place of a library that failed to open, from top to bottom: the
 * error, the library's path, an optional restore section and a row of buttons. Clicks go straight
 * to the callbacks in `actions_`, and the view keeps no state about their outcome. The caller
 * brackets an import with `setImporting(true)` and `setImporting(false)`, which reaches only the
 * buttons kept as members.
 */
#include "ReviewUI/LibraryRecoveryView.h"

#include "ReviewUI/ScreenStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ReviewUI {

namespace {

using namespace ScreenStyle;

// Mouse and keyboard selection let the user copy the error or a path out of the window.
QLabel* selectable(const QString& text, TextStyle style, const char* name)
{
    QLabel* l = label(text, style, name, true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return l;
}

QLabel* secondaryCaption(const QString& text, const char* name, const QWidget* owner)
{
    QLabel* l = selectable(text, TextStyle::caption, name);
    colour(l, faded(owner, secondary));
    return l;
}

QPushButton* button(const QString& title, const char* name, const std::function<void()>& action)
{
    auto* b = new QPushButton(title);
    b->setObjectName(name);
    b->setAutoDefault(false);
    // The button holds its own copy of the callback, and an empty one makes the click do nothing.
    // With the button as context, the connection ends when the button is destroyed.
    QObject::connect(b, &QPushButton::clicked, b, [action] {
        if (action)
            action();
    });
    return b;
}

} // namespace

LibraryRecoveryView::LibraryRecoveryView(
    const std::string& errorText, const std::filesystem::path& libraryRoot,
    const std::vector<std::filesystem::path>& previousLibraries, Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions))
{
    setObjectName("libraryRecovery");
    setAccessibleName("Library recovery");
    setFixedWidth(520);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(symbol("exclamationmark.triangle.fill", 18, orange, this));
    QLabel* title = label("The swing library could not be opened", TextStyle::headline, "title");
    colour(title, orange);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);

    column->addWidget(
        selectable(QString::fromStdString(errorText), TextStyle::callout, "errorText"));
    column->addWidget(
        secondaryCaption(QString::fromStdString(libraryRoot.string()), "libraryPath", this));

    // With no kept library the whole section is left out and `restore_` stays null, which
    // `setImporting` has to allow for.
    if (!previousLibraries.empty()) {
        // A copy, because the click handler below outlives the constructor's reference to the
        // caller's list.
        const std::filesystem::path newest = previousLibraries.front();
        column->addWidget(divider(this));
        column->addWidget(label("A previous library was kept when you last imported. "
                                "Restoring puts it back exactly as it was.",
                                TextStyle::callout, "restoreText", true));
        column->addWidget(secondaryCaption(QString::fromStdString(newest.filename().string()),
                                           "previousName", this));
        // Unlike the other buttons, this one needs an argument, so it looks up `onRestore` in
        // `actions_` at the time of the click and passes the captured path.
        restore_ = button("Restore Previous Library", "restoreButton", [this, newest] {
            if (actions_.onRestore)
                actions_.onRestore(newest);
        });
        auto* restoreRow = new QHBoxLayout;
        restoreRow->addWidget(restore_);
        restoreRow->addStretch(1);
        column->addLayout(restoreRow);
    }

    column->addWidget(divider(this));
    auto* buttons = new QHBoxLayout;
    // The callbacks come from the member `actions_`; the parameter `actions` was moved from in the
    // initialiser list. This button and Quit are not kept, as they stay usable during an import.
    buttons->addWidget(button("Show in File Manager", "showButton", actions_.onShowInFileManager));
    import_ = button("Import Library…", "importButton", actions_.onImport);
    buttons->addWidget(import_);
    retry_ = button("Try Again", "retryButton", actions_.onRetry);
    buttons->addWidget(retry_);
    buttons->addStretch(1);
    buttons->addWidget(button("Quit", "quitButton", actions_.onQuit));
    column->addLayout(buttons);
}

void LibraryRecoveryView::setImporting(bool importing)
{
    for (QPushButton* b : {restore_, import_, retry_}) {
        // `restore_` is null when no previous library was offered.
        if (b)
            b->setEnabled(!importing);
    }
}

} // namespace ReviewUI
