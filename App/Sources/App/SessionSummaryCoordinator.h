#pragma once

#include "App/Coordinator.h"

#include "AnalysisCore/SessionTempoRow.h"
#include "AnalysisCore/ShotSpread.h"
#include "AnalysisCore/SwingTempo.h"
#include "AnalysisCore/TempoSpread.h"
#include "Persistence/LibraryDatabase.h"
#include "SwingModel/Records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace App {

class AppEnvironment;

/// One swing's line on the session summary, as the summary screen shows it.
using SessionTempoRow = AnalysisCore::SessionTempoRow;

/// Measures every swing of one session for the session summary: each swing's tempo from its
/// stored pose track and "Impact" marker, their spread, and one spread per named field of the
/// session's simulator profile. The measuring runs on a worker; the last session summarised
/// stays until another is asked for or `invalidate()` is called. Whoever changes what a summary
/// reads (the swings' rows, their markers, their pose tracks) invalidates it.
class SessionSummaryCoordinator : public Coordinator {
    Q_OBJECT
public:
    explicit SessionSummaryCoordinator(const AppEnvironment& environment,
                                       QObject* parent = nullptr);

    /// One row per swing, in the order given to `load`.
    const std::vector<SessionTempoRow>& rows() const { return rows_; }
    const std::optional<AnalysisCore::TempoSpread>& spread() const { return spread_; }
    const std::vector<AnalysisCore::ShotSpread>& shotColumns() const { return shotColumns_; }
    bool isLoading() const { return isLoading_; }

    /// Summarises the session unless it is the one already loaded; a newer load (or refresh)
    /// supersedes an older one, whose results are dropped.
    void load(const SwingModel::SessionRecord& session,
              const std::vector<SwingModel::SwingRecord>& swings);
    /// Measures the session again now, loaded or not. The figures of the same session stay
    /// (and it is not loading) until the new ones replace them, so a summary on show neither
    /// blanks nor loses its place; another session's are cleared as by `load`.
    void refresh(const SwingModel::SessionRecord& session,
                 const std::vector<SwingModel::SwingRecord>& swings);
    /// Forgets which session is loaded, so that the next `load` measures again.
    void invalidate();

signals:
    void rowsChanged();
    void spreadChanged();
    void shotColumnsChanged();
    void isLoadingChanged();

private:
    void summarise(const SwingModel::SessionRecord& session,
                   const std::vector<SwingModel::SwingRecord>& swings, bool keepShown);

    Persistence::LibraryDatabase database_;
    std::vector<SessionTempoRow> rows_;
    std::optional<AnalysisCore::TempoSpread> spread_;
    std::vector<AnalysisCore::ShotSpread> shotColumns_;
    bool isLoading_ = false;
    std::optional<std::string> loadedSessionID_;
    /// The session whose figures `rows` and the rest hold or are being measured for; it
    /// outlives `invalidate()`, which only asks for the next `load` to measure again.
    std::optional<std::string> shownSessionID_;
};

} // namespace App
