#pragma once

#include "AnalysisCore/PlaybackSpeed.h"
#include "AnalysisCore/Playhead.h"
#include "SwingModel/FrameDuration.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>

class QAbstractButton;
class QBoxLayout;
class QButtonGroup;
class QLabel;
class QShortcut;
class QToolButton;

namespace ReviewUI {

class ShortcutBinder;

/// The playback bar under the filmstrip: play and pause, steps of one and ten frames, the
/// speed, the loop switch, clearing the loop and adding a marker, with the current frame and
/// its time. It keeps no state: it shows what `show` gives it and reports every action; the
/// screen applies the action and shows the bar again. Carries the Space, M and L keys.
class TransportBar : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> onPlayPause;
        std::function<void(std::int64_t)> onStep;
        std::function<void(AnalysisCore::PlaybackSpeed)> onSpeed;
        std::function<void()> onToggleLoop;
        std::function<void()> onClearLoop;
        std::function<void()> onAddMarker;
    };

    explicit TransportBar(Actions actions, QWidget* parent = nullptr);
    ~TransportBar() override;

    void show(const AnalysisCore::Playhead& playhead,
              const SwingModel::FrameDuration& frameDuration, bool isPlaying);

    /// "120  ·  0.500 s": the frame and the time it starts, three decimals, any locale.
    static QString readoutText(std::int64_t frame, const SwingModel::FrameDuration& frameDuration);
    /// "No loop set", or "Loop 12 to 40, on" / "…, off".
    static QString loopSummary(const AnalysisCore::Playhead& playhead);

    /// Whether the readout sits on a second row, the controls being too wide for one row.
    bool isTwoRows() const { return arrangement_ != Arrangement::oneRow; }
    /// Whether the loop's controls and the marker button have moved to the second row too,
    /// the bar being too narrow for all controls in one row.
    bool isLoopBelow() const { return arrangement_ == Arrangement::loopBelow; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* iconButton(const char* objectName, const char* symbol, const QString& help,
                            const QString& label, std::function<void()> action);
    void setSymbol(QToolButton* button, const char* symbol);
    enum class Arrangement { oneRow, readoutBelow, loopBelow };
    /// Empties `row` and fills it with `leading`, a flexible space and `trailing`.
    static void fill(QBoxLayout* row, std::initializer_list<QWidget*> leading,
                     std::initializer_list<QWidget*> trailing);
    void arrange();

    Actions actions_;
    ShortcutBinder* shortcuts_ = nullptr;
    QShortcut* toggleLoopKey_ = nullptr;
    QWidget* controls_ = nullptr;
    QWidget* loopControls_ = nullptr;
    QWidget* loopDivider_ = nullptr;
    QToolButton* playPause_ = nullptr;
    QToolButton* loopButton_ = nullptr;
    QAbstractButton* clearButton_ = nullptr;
    QButtonGroup* speeds_ = nullptr;
    QLabel* readout_ = nullptr;
    QBoxLayout* firstRow_ = nullptr;
    QBoxLayout* secondRow_ = nullptr;
    Arrangement arrangement_ = Arrangement::oneRow;
    bool isPlaying_ = false;
    bool isLooping_ = false;
};

} // namespace ReviewUI
