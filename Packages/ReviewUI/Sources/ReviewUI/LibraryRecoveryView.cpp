#include "ReviewUI/LibraryRecoveryView.h"

#include "ReviewUI/Symbols.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ReviewUI {

namespace {

QLabel* selectableLabel(const QString& text, const char* name)
{
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

void makeCaption(QLabel* label)
{
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    QPalette palette = label->palette();
    QColor text = palette.color(QPalette::WindowText);
    text.setAlphaF(0.55);
    palette.setColor(QPalette::WindowText, text);
    label->setPalette(palette);
}

QFrame* divider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QPushButton* button(const QString& title, const char* name, const std::function<void()>& action)
{
    auto* b = new QPushButton(title);
    b->setObjectName(name);
    b->setAutoDefault(false);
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

    const QColor orange(0xFF, 0x95, 0x00);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto* icon = new QLabel;
    icon->setObjectName("titleSymbol");
    icon->setPixmap(
        Symbols::pixmap("exclamationmark.triangle.fill", 18, orange, devicePixelRatioF()));
    auto* title = new QLabel("The swing library could not be opened");
    title->setObjectName("title");
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, orange);
    title->setPalette(titlePalette);
    titleRow->addWidget(icon);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);

    column->addWidget(selectableLabel(QString::fromStdString(errorText), "errorText"));
    auto* path = selectableLabel(QString::fromStdString(libraryRoot.string()), "libraryPath");
    makeCaption(path);
    column->addWidget(path);

    if (!previousLibraries.empty()) {
        const std::filesystem::path newest = previousLibraries.front();
        column->addWidget(divider());
        auto* explanation = selectableLabel("A previous library was kept when you last imported. "
                                            "Restoring puts it back exactly as it was.",
                                            "restoreText");
        explanation->setTextInteractionFlags(Qt::NoTextInteraction);
        column->addWidget(explanation);
        auto* name =
            selectableLabel(QString::fromStdString(newest.filename().string()), "previousName");
        makeCaption(name);
        column->addWidget(name);
        restore_ = button("Restore Previous Library", "restoreButton", [this, newest] {
            if (actions_.onRestore)
                actions_.onRestore(newest);
        });
        auto* restoreRow = new QHBoxLayout;
        restoreRow->addWidget(restore_);
        restoreRow->addStretch(1);
        column->addLayout(restoreRow);
    }

    column->addWidget(divider());
    auto* buttons = new QHBoxLayout;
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
        if (b)
            b->setEnabled(!importing);
    }
}

} // namespace ReviewUI
