#include "App/SettingsWindow.h"

#include "App/AppEnvironment.h"
#include "App/AppSettings.h"
#include "ReviewUI/SettingsView.h"

#include <QVBoxLayout>

namespace App {

SettingsWindow::SettingsWindow(AppSettings& settings, ShowInFileManager showInFileManager,
                               QWidget* parent)
    : QWidget(parent, Qt::Window), settings_(settings),
      showInFileManager_(std::move(showInFileManager))
{
    setObjectName("settingsWindow");
    setWindowTitle("Settings");
    ReviewUI::SettingsView::Actions actions;
    actions.setImpactOffsetFrames = [this](std::int64_t frames) {
        settings_.setImpactOffsetFrames(frames);
    };
    actions.commitKey = [this](const std::string& key) { settings_.setAnthropicKey(key); };
    actions.setSharesKeyOnNextSync = [this](bool on) { settings_.setSharesKeyOnNextSync(on); };
    actions.showLibraryInFileManager = [this] {
        if (const auto environment = AppEnvironment::current(); environment && showInFileManager_)
            showInFileManager_({environment->libraryRoot()});
    };
    view_ = new ReviewUI::SettingsView(std::move(actions));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(view_);

    for (auto signal :
         {&AppSettings::impactOffsetFramesChanged, &AppSettings::hasAnthropicKeyChanged,
          &AppSettings::sharesKeyOnNextSyncChanged, &AppSettings::keychainErrorChanged})
        connect(&settings_, signal, this, &SettingsWindow::refresh);
    refresh();
}

void SettingsWindow::showEvent(QShowEvent* event)
{
    // The library may have opened since the window was last shown.
    refresh();
    QWidget::showEvent(event);
}

void SettingsWindow::refresh()
{
    ReviewUI::SettingsView::State state;
    state.impactOffsetFrames = settings_.impactOffsetFrames();
    state.hasKey = settings_.hasAnthropicKey();
    state.sharesKeyOnNextSync = settings_.sharesKeyOnNextSync();
    state.keychainError = settings_.keychainError();
    if (const auto environment = AppEnvironment::current())
        state.libraryPath = environment->libraryRoot().string();
    view_->setState(state);
}

} // namespace App
