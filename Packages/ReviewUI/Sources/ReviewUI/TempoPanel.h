#pragma once

#include "ReviewUI/PanelSection.h"

#include "AnalysisCore/PPosition.h"
#include "SwingModel/FrameDuration.h"

#include <cstdint>
#include <vector>

class QLabel;

namespace ReviewUI {

/// The inspector's "Tempo" section: backswing over downswing with the range the ratio could
/// honestly take, the durations in seconds and frames, and how long the hands hold at the top.
class TempoPanel : public PanelSection {
    Q_OBJECT

public:
    explicit TempoPanel(QWidget* parent = nullptr);

    void setInputs(const std::vector<AnalysisCore::PPosition>& positions,
                   const SwingModel::FrameDuration& frameDuration, std::int64_t topUncertainty);

private:
    struct DurationRow {
        QWidget* row = nullptr;
        QLabel* seconds = nullptr;
        QLabel* frames = nullptr;
    };
    DurationRow addDurationRow(const QString& label, const QString& name);

    QLabel* missing_ = nullptr;
    QWidget* table_ = nullptr;
    QLabel* ratio_ = nullptr;
    QLabel* range_ = nullptr;
    DurationRow backswing_, downswing_, total_, hold_;
};

} // namespace ReviewUI
