/*
 * Connects the settings view to the shared settings, the open library and the dataset exporter.
 * Control runs in a circle: the view calls an action, the action changes the settings or starts an
 * export, their change signals call refresh, and refresh hands the view a complete new state. The
 * count of drawn shaft labels takes a path of its own, started on a worker by each show event and
 * delivered through labelCount_. An empty labelCount_ means the count is not known yet, which
 * differs from zero.
 */
#include "App/SettingsWindow.h"

#include "App/AppEnvironment.h"
#include "App/AppSettings.h"
#include "App/BackgroundJob.h"
#include "App/DatasetExporter.h"
#include "Persistence/ShaftPlacementRepository.h"
#include "ReviewUI/SettingsView.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace App {

// The settings are held by reference and must outlive the window. The exporter gets
// AppEnvironment::current as a function rather than its present value, because the library may
// open after this window is built.
SettingsWindow::SettingsWindow(AppSettings& settings, ShowInFileManager showInFileManager,
                               FolderChooser chooseDatasetFolder, QWidget* parent)
    : QWidget(parent, Qt::Window), settings_(settings),
      showInFileManager_(std::move(showInFileManager)),
      dataset_(new DatasetExporter(std::move(chooseDatasetFolder), &AppEnvironment::current, this)),
      counting_(new BackgroundJob(this))
{
    setObjectName("settingsWindow");
    setWindowTitle("Settings");
    ReviewUI::SettingsView::Actions actions;
    actions.setImpactOffsetFrames = [this](std::int64_t frames) {
        settings_.setImpactOffsetFrames(frames);
    };
    actions.commitKey = [this](const std::string& key) { settings_.setAnthropicKey(key); };
    actions.dismissKeychainError = [this] { settings_.setKeychainError(std::nullopt); };
    actions.setSharesKeyOnNextSync = [this](bool on) { settings_.setSharesKeyOnNextSync(on); };
    actions.showLibraryInFileManager = [this] {
        if (const auto environment = AppEnvironment::current(); environment && showInFileManager_)
            showInFileManager_({environment->libraryRoot()});
    };
    // Only the shafts the user drew: training on the app's own suggestions teaches agreement.
    actions.exportDataset = [this] { dataset_->exportDataset(false); };
    view_ = new ReviewUI::SettingsView(std::move(actions));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Qt then holds the window at the layout's size hint: the user cannot resize it, and it
    // follows the view when its contents grow or shrink.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(view_);

    // The braced list compiles only while all its signals share one pointer type, so a signal with
    // other parameters needs its own connect. One slot serves them all because refresh reads
    // everything afresh.
    for (auto signal :
         {&AppSettings::impactOffsetFramesChanged, &AppSettings::hasAnthropicKeyChanged,
          &AppSettings::keyringLockedChanged, &AppSettings::keyringMissingChanged,
          &AppSettings::sharesKeyOnNextSyncChanged, &AppSettings::keychainErrorChanged,
          &AppSettings::isSavingKeyChanged, &AppSettings::errorMessageChanged})
        connect(&settings_, signal, this, &SettingsWindow::refresh);
    for (auto signal : {&DatasetExporter::progressChanged, &DatasetExporter::lastSummaryChanged,
                        &DatasetExporter::errorMessageChanged})
        connect(dataset_, signal, this, &SettingsWindow::refresh);
    // Fills the view before the first show; later calls come from signals, the show event and the
    // finished count.
    refresh();
}

// Adds one for each placement not marked as suggested: a swing with three drawn and two suggested
// shafts adds three. Each read has its own catch, so a swing that cannot be read adds nothing and
// the rest still count. The stop is checked before each swing, and a stopped call returns the
// partial sum reached so far.
std::int64_t SettingsWindow::shaftLabelCount(const AppEnvironment& environment,
                                             std::stop_token stop)
{
    std::int64_t count = 0;
    const Persistence::ShaftPlacementRepository placements(environment.database());
    try {
        for (const auto& session : environment.sessions().fetchAll()) {
            std::vector<SwingModel::SwingRecord> swings;
            try {
                swings = environment.swings().fetchAll(session.id);
            } catch (const std::exception&) {
            }
            for (const auto& swing : swings) {
                if (stop.stop_requested())
                    return count;
                try {
                    for (const auto& placement : placements.fetchAll(swing.id))
                        count += !placement.isSuggested;
                } catch (const std::exception&) {
                }
            }
        }
    } catch (const std::exception&) {
    }
    return count;
}

void SettingsWindow::showEvent(QShowEvent* event)
{
    // The keyring may have been unlocked since (by coaching's own prompt), or the key stored or
    // removed by another program: the window shows the key as it is now.
    settings_.lookUpKey();
    // The library may have opened since the window was last shown, and labels been drawn.
    labelCount_.reset();
    // Shows the window with the count unknown, so that a figure from an earlier showing is not
    // taken for the present one.
    refresh();
    if (const auto environment = AppEnvironment::current()) {
        // The worker only computes the number. The member and the view are changed in the returned
        // continuation, as Qt widgets may be used on the GUI thread alone.
        counting_->start([this, environment](std::stop_token stop) -> BackgroundJob::Continuation {
            const std::int64_t count = shaftLabelCount(*environment, stop);
            return [this, count] {
                labelCount_ = count;
                refresh();
            };
        });
    } else {
        // With no library open there is nothing to count, so the answer is a known zero and no job
        // is started.
        labelCount_ = 0;
        refresh();
    }
    QWidget::showEvent(event);
}

void SettingsWindow::keyPressEvent(QKeyEvent* event)
{
    const bool escape = event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier;
    // The platform's standard Close shortcut is not Ctrl+W everywhere, so that combination is
    // tested as well. Escape counts only without modifiers.
    const bool closeKeys = event->matches(QKeySequence::Close) ||
                           (event->key() == Qt::Key_W && event->modifiers() == Qt::ControlModifier);
    if (escape || closeKeys) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Replaces the view's whole state each time, so a field not set here falls back to its default. A
// new value to display needs both a line here and its change signal among the connections in the
// constructor.
void SettingsWindow::refresh()
{
    ReviewUI::SettingsView::State state;
    state.impactOffsetFrames = settings_.impactOffsetFrames();
    state.settingsError = settings_.errorMessage();
    state.hasKey = settings_.hasAnthropicKey();
    state.keyringLocked = settings_.isKeyringLocked();
    state.keyringMissing = settings_.isKeyringMissing();
    state.sharesKeyOnNextSync = settings_.sharesKeyOnNextSync();
    state.savingKey = settings_.isSavingKey();
    state.keychainError = settings_.keychainError();
    if (const auto environment = AppEnvironment::current())
        state.libraryPath = environment->libraryRoot().string();
    state.offersDataset = true;
    state.labelCount = labelCount_;
    // Left unset while the exporter reports no progress.
    if (const auto& progress = dataset_->progress())
        state.datasetProgress =
            ReviewUI::SettingsView::DatasetProgress{progress->done, progress->total};
    state.datasetSummary = dataset_->lastSummary();
    state.datasetError = dataset_->errorMessage();
    view_->setState(state);
}

} // namespace App
