#pragma once

#include "AnalysisCore/ScrubAccumulator.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>

class QWheelEvent;
class QWidget;

namespace ReviewUI {

/// Turns scrolling over one area of a window (the video) into signed whole-frame steps. It
/// watches the application's wheel events rather than sitting over the area, so clicks and
/// drags reach the layers there untouched; wheels over any other part of the window (the
/// inspector, the filmstrip) or over other windows go on as usual.
///
/// A trackpad's pixel delta moves a frame per 8 points, a wheel's notch (angle delta ÷ 120) a
/// frame per line; the larger axis counts, vertical on a tie; scrolling up or left steps back.
/// The fraction of a frame carries over to the next event until the gesture ends.
class ScrollScrubber : public QObject {
    Q_OBJECT

public:
    using OnScrub = std::function<void(std::int64_t frames)>;

    ScrollScrubber(QWidget* area, OnScrub onScrub);
    ~ScrollScrubber() override;

    void setOnScrub(OnScrub onScrub) { onScrub_ = std::move(onScrub); }

    /// Whether the event is over the area and was used (every such event is, whether or not it
    /// moved a frame).
    bool handle(const QWheelEvent& event, const QWidget* receiver);

    double remainder() const { return accumulator_.remainder(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> area_;
    OnScrub onScrub_;
    AnalysisCore::ScrubAccumulator accumulator_;
};

} // namespace ReviewUI
