#pragma once

#include "ReviewUI/PanelSection.h"

#include "SwingModel/Records.h"

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;

namespace ReviewUI {

/// The inspector's list of the swing's markers: per marker its label to edit, its frame and a
/// delete button. Every keystroke in a label asks for the rename. Each row stays with its marker
/// and is updated in place; a label being typed in is never set from outside, and shows the
/// stored label again when the edit ends.
class MarkerListSection : public PanelSection {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(const std::string& id, const std::string& label)> onRename{};
        std::function<void(const std::string& id)> onDelete{};
    };

    explicit MarkerListSection(Callbacks callbacks, QWidget* parent = nullptr);

    /// Living markers in frame order.
    void show(const std::vector<SwingModel::MarkerRecord>& markers);
    int rowCount() const { return static_cast<int>(rows_.size()); }
    QWidget* row(int index) const;

private:
    struct Row;
    Row* makeRow(const std::string& id);
    void showRow(Row& row, const SwingModel::MarkerRecord& marker);

    Callbacks callbacks_;
    std::vector<SwingModel::MarkerRecord> shown_;
    QLabel* empty_ = nullptr;
    std::vector<Row*> rows_;
};

} // namespace ReviewUI
