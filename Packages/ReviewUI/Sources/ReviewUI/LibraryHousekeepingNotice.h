#pragma once

#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;

namespace ReviewUI {

/// The band over the detail column while libraries replaced by archive imports are kept beside
/// the library: how many, how much space they take, and Reveal / Delete Oldest / Dismiss.
class LibraryHousekeepingNotice : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        /// With every kept library.
        std::function<void(const std::vector<std::filesystem::path>&)> onReveal;
        /// With the oldest kept library.
        std::function<void(const std::filesystem::path&)> onDeleteOldest;
        std::function<void()> onDismiss;
    };

    explicit LibraryHousekeepingNotice(Actions actions, QWidget* parent = nullptr);

    /// `libraries` newest first, as they are listed beside the library; `totalBytes` their size
    /// on disk together.
    void setLibraries(std::vector<std::filesystem::path> libraries, std::int64_t totalBytes);

    static QString titleText(std::size_t count);
    static QString detailText(std::int64_t totalBytes);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Actions actions_;
    std::vector<std::filesystem::path> libraries_;
    QLabel* title_ = nullptr;
    QLabel* detail_ = nullptr;
    QPushButton* deleteOldest_ = nullptr;
};

} // namespace ReviewUI
