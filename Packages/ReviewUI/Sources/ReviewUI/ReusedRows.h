#pragma once

#include <QLayout>
#include <QWidget>

#include <cstddef>
#include <vector>

namespace ReviewUI {

/// Takes a row off the screen now and deletes it once control is back in the event loop: the
/// update that drops it may run inside a signal of one of its own controls (a row's delete
/// button, a value field committing on Return), which must not be freed under its own feet.
inline void retireRow(QWidget* row, QLayout* layout = nullptr)
{
    if (layout)
        layout->removeWidget(row);
    row->hide();
    row->deleteLater();
}

/// Brings a list of row widgets to `count` rows: missing rows are made by `make` (the row,
/// parented, with its connections) and appended to `layout`; surplus rows are retired from the
/// end. Rows that stay are kept, so a list that follows playback only updates what they show.
template <class Row, class Make>
void reuseRows(std::vector<Row*>& rows, std::size_t count, QLayout* layout, Make make)
{
    while (rows.size() < count) {
        Row* row = make();
        layout->addWidget(row);
        row->show();
        rows.push_back(row);
    }
    while (rows.size() > count) {
        retireRow(rows.back(), layout);
        rows.pop_back();
    }
}

} // namespace ReviewUI
