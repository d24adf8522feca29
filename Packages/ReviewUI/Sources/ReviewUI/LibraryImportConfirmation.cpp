/*
 * Builds the modal question shown before an import and turns the user's answer into one callback.
 * The constructor lays out the text from `bodyText` and wires both buttons to QDialog's own
 * `accept` and `reject`, which end in `done`, as do Escape and closing the window. `done` is
 * therefore the single place where a callback is chosen and run, and `answered_` keeps a second
 * call from running another.
 */
#include "ReviewUI/LibraryImportConfirmation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ReviewUI {

namespace {

/// "1 swing", "3 swings": a count and its noun in a sentence.
QString counted(std::int64_t count, const char* one, const char* many)
{
    // Only exactly 1 takes the singular, so an empty library reads "0 swings in 0 sessions".
    return QString::number(count) + " " + (count == 1 ? one : many);
}

} // namespace

QString LibraryImportConfirmation::bodyText(const Counts& c)
{
    return "Your library has " + counted(c.currentSwings, "swing", "swings") + " in " +
           counted(c.currentSessions, "session", "sessions") + ".\n\nThis archive has " +
           counted(c.archiveSwings, "swing", "swings") + " in " +
           counted(c.archiveSessions, "session", "sessions") + ", exported from Velloran " +
           QString::fromStdString(c.exportedBy) +
           ".\n\nImporting replaces your current library. Your current library is kept "
           "alongside it until you delete it, and Velloran restarts when the import finishes.";
}

LibraryImportConfirmation::LibraryImportConfirmation(const Counts& counts,
                                                     std::function<void()> onCancel,
                                                     std::function<void()> onReplace,
                                                     QWidget* parent)
    : QDialog(parent), onCancel_(std::move(onCancel)), onReplace_(std::move(onReplace))
{
    setObjectName("libraryImportConfirmation");
    setWindowTitle("Import Library");
    setFixedWidth(480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    auto* headline = new QLabel("Import Library");
    headline->setObjectName("headline");
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    column->addWidget(headline);
    auto* body = new QLabel(bodyText(counts));
    body->setObjectName("body");
    // Without this QLabel guesses the format; plain text keeps the "\n\n" breaks and shows
    // `exportedBy` literally, even if it contains markup.
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    column->addWidget(body);

    auto* row = new QHBoxLayout;
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("cancelButton");
    // Buttons in a dialog are auto-default, so a focused Cancel would take Return; with this off,
    // Return goes to the default button.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* replace = new QPushButton("Replace My Library");
    replace->setObjectName("replaceButton");
    replace->setDefault(true);
    connect(replace, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(cancel);
    row->addStretch(1);
    row->addWidget(replace);
    column->addLayout(row);
}

QSize LibraryImportConfirmation::sizeHint() const
{
    // The width is already fixed at 480, so the layout is asked how tall the wrapped body gets at
    // that width.
    return {width(), heightForWidth(width())};
}

void LibraryImportConfirmation::done(int result)
{
    // The base call hides the dialog and sets its result first, so the callback runs with the
    // question off the screen.
    QDialog::done(result);
    if (answered_)
        return;
    // Set before the callback runs, so that a callback which closes this dialog again does not
    // cause a second answer.
    answered_ = true;
    const auto& action = result == QDialog::Accepted ? onReplace_ : onCancel_;
    if (action)
        action();
}

} // namespace ReviewUI
