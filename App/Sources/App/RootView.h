#pragma once

#include "App/ShellServices.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QStackedLayout;

namespace App {

class AlertQueue;
class BackgroundJob;
class LibraryView;
class RecoveryImport;

/// The main window's content: "Opening your library…" until the library is open, then the
/// library for the rest of the window's life, or the recovery screen when it cannot be opened.
/// Opening is the one place that sets the process-wide current library.
class RootView : public QWidget {
    Q_OBJECT
public:
    enum class State { opening, open, failed };

    explicit RootView(ShellServices services, QWidget* parent = nullptr);
    ~RootView() override;

    State state() const { return state_; }
    /// The error text the recovery screen shows.
    const std::optional<std::string>& openingError() const { return openingError_; }
    /// The open library's window content; nothing until the library is open.
    LibraryView* libraryView() const { return library_; }
    /// An archive import from the recovery screen is running.
    bool isImportingFromRecovery() const;

    /// Removes abandoned staging, opens the library and shows it, or the recovery screen.
    /// Runs by itself once the opening text has been painted.
    void load();
    /// The recovery screen's archive import: asks for an archive, puts it in the library's
    /// place and opens it. Nothing while one runs.
    void importFromRecovery();

signals:
    void stateChanged();
    void importingFromRecoveryChanged();

private:
    void showRecovery();
    void restore(const std::filesystem::path& previous);
    void showAlert(const char* name, const char* text, const std::string& detail);
    void setState(State state);

    ShellServices services_;
    State state_ = State::opening;
    std::optional<std::string> openingError_;
    QStackedLayout* stack_ = nullptr;
    QWidget* opening_ = nullptr;
    QWidget* recovery_ = nullptr;
    LibraryView* library_ = nullptr;
    RecoveryImport* recoveryImport_ = nullptr;
    BackgroundJob* backfill_ = nullptr;
    /// The archive commands' failures while no library window is there to show them.
    std::unique_ptr<AlertQueue> libraryAlerts_;
};

} // namespace App
