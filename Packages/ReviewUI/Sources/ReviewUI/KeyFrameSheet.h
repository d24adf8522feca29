#pragma once

#include "ZuruvEri/KeyFrameImage.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class QHBoxLayout;
class QWidget;

namespace ReviewUI {

/// The stills of one swing's key positions side by side, large enough to study, with "Save…"
/// to write them out. It shows what it is given: progress while the stills are pulled out, the
/// cards, or why there are none. Every way of closing it runs `onClose`.
class KeyFrameSheet : public QDialog {
    Q_OBJECT
public:
    struct Inputs {
        /// The swing's name and its session's title.
        std::string title;
        std::vector<ZuruvEri::KeyFrameImage> frames;
        bool isLoading = false;
        std::function<void()> onSave;
        std::function<void()> onClose;
        /// The swing's video has not arrived: there is nothing to pull frames from yet.
        bool isWaitingForVideo = false;
        /// Where the last save put the stills, under the title.
        std::optional<std::string> savedSummary;
    };

    explicit KeyFrameSheet(Inputs inputs, QWidget* parent = nullptr);

    void setTitle(const std::string& title);
    void setFrames(std::vector<ZuruvEri::KeyFrameImage> frames);
    void setLoading(bool isLoading);
    void setSavedSummary(const std::optional<std::string>& summary);
    /// Why the swing has no named positions, when known: said in place of the general "no body
    /// tracking or no impact", which names two reasons where one holds.
    void setWhyNoPositions(const std::optional<std::string>& why);

    void done(int result) override;

private:
    void refresh();
    void rebuildCards();

    Inputs inputs_;
    bool closed_ = false;
    QLabel* titleLabel_ = nullptr;
    QLabel* savedSummary_ = nullptr;
    QPushButton* save_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* loading_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* emptyText_ = nullptr;
    QWidget* waiting_ = nullptr;
    QWidget* cards_ = nullptr;
    QHBoxLayout* cardRow_ = nullptr;
};

} // namespace ReviewUI
