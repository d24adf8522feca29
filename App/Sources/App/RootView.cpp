/*
 * Takes the window from an opening screen to either the library or a recovery screen, one page of
 * a stacked layout at a time. The first paint of the opening screen triggers load(), which ends in
 * State::open with a LibraryView or in State::failed with the recovery page. Retry, restore and a
 * successful import from that page all lead back into load(), so opening has a single path. A
 * running recovery import blocks load(), restore() and a second import.
 */
#include "App/RootView.h"

#include "App/AlertQueue.h"
#include "App/BackgroundJob.h"
#include "App/FileChooser.h"
#include "App/LibraryPortabilityCoordinator.h"
#include "App/LibraryView.h"
#include "App/OpeningFailureText.h"
#include "App/RecoveryImport.h"
#include "App/SessionSource.h"
#include "ReviewUI/LibraryRecoveryView.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace App {

namespace {

/// The indeterminate "Opening your library…"; tells once when it has been painted, so the
/// library opens only after the user has seen something.
class OpeningView : public QWidget {
public:
    explicit OpeningView(std::function<void()> painted) : painted_(std::move(painted))
    {
        setObjectName("opening");
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(40, 40, 40, 40);
        column->addStretch(1);
        auto* bar = new QProgressBar;
        // An equal minimum and maximum puts the bar into its busy state, as there is no progress
        // to measure.
        bar->setRange(0, 0);
        bar->setFixedWidth(200);
        bar->setTextVisible(false);
        column->addWidget(bar, 0, Qt::AlignHCenter);
        auto* label = new QLabel("Opening your library…");
        label->setObjectName("openingText");
        column->addWidget(label, 0, Qt::AlignHCenter);
        column->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QWidget::paintEvent(event);
        // Emptying painted_ here keeps later repaints from starting the load again. The zero timer
        // runs the callback after this paint event has returned, and drops it if the view is
        // destroyed first.
        if (auto painted = std::exchange(painted_, nullptr))
            QTimer::singleShot(0, this, painted);
    }

private:
    std::function<void()> painted_;
};

std::string ownText(const std::exception& error)
{
    return error.what();
}

// Rethrows the stored exception to get its type back. `word` is asked only for types derived from
// std::exception; anything else gets the fixed sentence.
std::string describe(const std::exception_ptr& error,
                     const std::function<std::string(const std::exception&)>& word = ownText)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return word(e);
    } catch (...) {
        return "The operation couldn’t be completed.";
    }
}

} // namespace

RootView::RootView(ShellServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), stack_(new QStackedLayout(this)),
      recoveryImport_(new RecoveryImport(this)), backfill_(new BackgroundJob(this))
{
    setObjectName("root");
    opening_ = new OpeningView([this] {
        if (state_ == State::opening)
            load();
    });
    stack_->addWidget(opening_);
    connect(recoveryImport_, &Coordinator::taskRunningChanged, this, [this] {
        // The recovery view exists only after a failed load, so the lookup may find nothing; the
        // signal below is emitted either way.
        if (auto* view = findChild<ReviewUI::LibraryRecoveryView*>())
            view->setImporting(recoveryImport_->isTaskRunning());
        emit importingFromRecoveryChanged();
    });
    if (auto* portability = services_.portability) {
        libraryAlerts_ = std::make_unique<AlertQueue>(
            "Library", "libraryAlert", this, [portability] { portability->setErrorMessage({}); });
        connect(portability, &LibraryPortabilityCoordinator::errorMessageChanged, this,
                [this, portability] {
                    // The library's window shows them once it is open.
                    if (state_ != State::open)
                        libraryAlerts_->offer(portability->errorMessage());
                });
    }
}

RootView::~RootView() = default;

bool RootView::isImportingFromRecovery() const
{
    return recoveryImport_->isTaskRunning();
}

// Emits even when the state stays the same: a retry that fails again goes from failed to failed
// and still reports it.
void RootView::setState(State state)
{
    state_ = state;
    emit stateChanged();
}

void RootView::load()
{
    // A running recovery import stages beside the library; clearing staging would delete it.
    if (state_ == State::open || recoveryImport_->isTaskRunning())
        return;
    AppEnvironment::clearAbandonedStaging();
    std::shared_ptr<AppEnvironment> environment;
    try {
        environment = std::make_shared<AppEnvironment>(services_.libraryRoot);
    } catch (...) {
        openingError_ = describe(std::current_exception(), [this](const std::exception& e) {
            return openingFailureText(e, services_.libraryRoot);
        });
        // The page is in place before the state changes, so whoever handles stateChanged() already
        // finds it.
        showRecovery();
        return setState(State::failed);
    }
    AppEnvironment::setCurrent(environment);
    openingError_.reset();
    // Fingerprints of recordings imported before they were kept: a walk over files, off the
    // window's thread; nothing waits for it.
    backfill_->start([environment](std::stop_token stop) -> BackgroundJob::Continuation {
        SessionSource::backfillAll(environment->libraryRoot(), environment->database(), stop);
        return {};
    });
    library_ = new LibraryView(services_, this);
    stack_->addWidget(library_);
    stack_->setCurrentWidget(library_);
    if (recovery_) {
        // Deleted later, not at once: load() may have been called from a button on this very page,
        // whose handler is still running.
        recovery_->deleteLater();
        recovery_ = nullptr;
    }
    setState(State::open);
}

// Builds a new page on every failure, since the error text and the list of previous libraries are
// handed over at construction. The page it replaces goes once the new one is showing.
void RootView::showRecovery()
{
    ReviewUI::LibraryRecoveryView::Actions actions;
    actions.onRetry = [this] { load(); };
    actions.onRestore = [this](const std::filesystem::path& previous) { restore(previous); };
    actions.onImport = [this] { importFromRecovery(); };
    actions.onShowInFileManager = [this] {
        if (services_.showInFileManager)
            services_.showInFileManager({services_.libraryRoot});
    };
    actions.onQuit = [this] {
        if (services_.quit)
            services_.quit();
    };
    auto* view =
        new ReviewUI::LibraryRecoveryView(openingError_.value_or(""), services_.libraryRoot,
                                          AppEnvironment::previousLibraries(), std::move(actions));
    // taskRunningChanged reports only later changes, so a new view has to be told the present
    // state.
    view->setImporting(recoveryImport_->isTaskRunning());
    auto* scroll = new QScrollArea;
    scroll->setObjectName("recovery");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setAlignment(Qt::AlignCenter);
    scroll->setWidget(view);
    stack_->addWidget(scroll);
    stack_->setCurrentWidget(scroll);
    if (recovery_)
        recovery_->deleteLater();
    recovery_ = scroll;
}

void RootView::restore(const std::filesystem::path& previous)
{
    if (recoveryImport_->isTaskRunning())
        return;
    std::optional<std::string> failure;
    try {
        AppEnvironment::restore(previous);
    } catch (...) {
        failure = describe(std::current_exception());
    }
    // The load shows how things stand; a restore that did not happen is said as well, or the
    // screen would merely come back as it was.
    load();
    // If the load fails too, the page shows why the library did not open and the alert why the
    // restore failed. If it succeeds, the alert appears over the opened library.
    if (failure)
        showAlert("restoreAlert", "The previous library could not be restored", *failure);
}

void RootView::showAlert(const char* name, const char* text, const std::string& detail)
{
    auto* alert = new QMessageBox(QMessageBox::Warning, "Velloran", text, QMessageBox::Ok, this);
    alert->setObjectName(name);
    alert->setInformativeText(QString::fromStdString(detail));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    // Returns without waiting for the answer; the box deletes itself when closed.
    alert->open();
}

void RootView::importFromRecovery()
{
    if (recoveryImport_->isTaskRunning() || !services_.chooser)
        return;
    const auto archive = services_.chooser->chooseArchive("Import");
    if (!archive)
        return;
    recoveryImport_->start(
        *archive, services_.libraryRoot, [this](const std::optional<std::string>& error) {
            // load() returns early while the import counts as running, so this works only if
            // isTaskRunning() is already false when the result arrives.
            if (!error)
                return load();
            showAlert("recoveryImportAlert", "That library could not be imported", *error);
        });
}

} // namespace App
