#pragma once

#include <QLayout>
#include <QWidget>

#include <cstddef>
#include <vector>

namespace ReviewUI {

/// Brings a list of row widgets to `count` rows: missing rows are made by `make` (the row,
/// parented, with its connections) and appended to `layout`; surplus rows are deleted from the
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
        delete rows.back();
        rows.pop_back();
    }
}

} // namespace ReviewUI
