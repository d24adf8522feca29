#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace ReviewUI {

class VideoDropTarget;

/// The detail column of an empty library: the product name, three pieces of filming advice, a
/// target to drop a video on and a button that opens the video chooser. It saves nothing.
class FirstRunView : public QWidget {
    Q_OBJECT
public:
    struct Guidance {
        std::string symbol;
        std::string title;
        std::string detail;
    };

    /// `onDropped` gets the first URL of a drop and says whether the drop is taken.
    FirstRunView(std::function<void()> onImport, std::function<bool(const QUrl&)> onDropped,
                 QWidget* parent = nullptr);

    static const std::vector<Guidance>& guidance();

    /// A drag carrying URLs is over the drop target.
    bool isTargeted() const;
    /// The keyboard-shortcut sheet is up.
    bool showsShortcuts() const { return showsShortcuts_; }
    void showShortcuts();

private:
    VideoDropTarget* target_ = nullptr;
    bool showsShortcuts_ = false;
};

/// The dashed "Drop a video here" box: takes drags that carry URLs over its own frame and hands
/// the first one on.
class VideoDropTarget : public QWidget {
    Q_OBJECT
public:
    VideoDropTarget(std::function<void()> onImport, std::function<bool(const QUrl&)> onDropped,
                    QWidget* parent = nullptr);
    bool isTargeted() const { return targeted_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setTargeted(bool targeted);
    std::function<bool(const QUrl&)> onDropped_;
    bool targeted_ = false;
};

} // namespace ReviewUI
