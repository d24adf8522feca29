#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace ReviewUI {

/// The column of panels (the inspector) beside the review screen's video: 260 points wide, its
/// sections stacked from the top in the order they are added and scrolled together. Sections are
/// widgets of their own that update in place from the values the shell gives them; the column only
/// holds them.
class PanelColumn : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int columnWidth = 260;

    explicit PanelColumn(QWidget* parent = nullptr);

    /// Appends a section below the others; the column takes ownership.
    void addSection(QWidget* section);
    /// Inserts a section at `index` (0 is the top); an index past the end appends.
    void insertSection(int index, QWidget* section);
    int sectionCount() const;
    QWidget* section(int index) const;
    /// Scrolls so that `child` (a widget of one of the sections) can be seen.
    void reveal(QWidget* child);

protected:
    /// A control of a section that goes away with the focus (hidden, its row retired, or
    /// disabled) hands it to its section, or, when the section goes too, to the screen around
    /// the column; the column does not scroll for it. Tab and Backtab move on as usual.
    bool focusNextPrevChild(bool next) override;

private:
    QVBoxLayout* sections_ = nullptr;
};

} // namespace ReviewUI
