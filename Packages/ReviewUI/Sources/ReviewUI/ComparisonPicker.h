#pragma once

#include "SwingModel/Records.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QListView;

namespace ReviewUI {

/// The sheet in which the golfer picks the swing to compare the subject with: every session's
/// swings but the subject, under the session's title, sessions without another swing left out.
/// It only reports the choice.
class ComparisonPicker : public QDialog {
    Q_OBJECT
public:
    struct Inputs {
        SwingModel::SwingRecord subject;
        /// In the order to show them.
        std::vector<SwingModel::SessionRecord> sessions;
        /// A session's swings, in the order to show them.
        std::function<std::vector<SwingModel::SwingRecord>(const std::string& sessionID)> swings;
        std::function<void(const SwingModel::SwingRecord&)> onPick;
        /// Runs for every way of closing the sheet without a pick.
        std::function<void()> onCancel;
    };

    explicit ComparisonPicker(Inputs inputs, QWidget* parent = nullptr);
    ~ComparisonPicker() override;

    /// The list of sections and rows, for tests and the shell.
    QListView* list() const { return list_; }

    void done(int result) override;

private:
    class Model;
    class RowDelegate;

    Inputs inputs_;
    Model* model_ = nullptr;
    QListView* list_ = nullptr;
    bool answered_ = false;
};

} // namespace ReviewUI
