#pragma once

#include "ReviewUI/AnnotationTool.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QWidget>

#include <array>
#include <functional>

namespace ReviewUI {

class ShortcutBinder;

/// The column of drawing-tool buttons floating over the video's left edge: select at the top,
/// guide at the bottom, the current tool highlighted. Pressing a button, or its letter without
/// modifiers anywhere in the window, chooses the tool through `onChoose`; the owner answers with
/// `setTool`, so the highlight always shows the screen's tool.
class AnnotationToolPalette : public QWidget {
    Q_OBJECT

public:
    explicit AnnotationToolPalette(std::function<void(AnnotationTool)> onChoose,
                                   QWidget* parent = nullptr);

    void setTool(AnnotationTool tool);
    AnnotationTool tool() const { return tool_; }
    QAbstractButton* button(AnnotationTool tool) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(AnnotationTool)> onChoose_;
    AnnotationTool tool_ = AnnotationTool::select;
    std::array<QAbstractButton*, allAnnotationTools.size()> buttons_{};
    ShortcutBinder* keys_ = nullptr;
    /// The face as painted, and the colour it was made in.
    QImage face_;
    QColor faceColour_;
};

} // namespace ReviewUI
