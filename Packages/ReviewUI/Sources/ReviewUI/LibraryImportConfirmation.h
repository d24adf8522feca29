#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

namespace ReviewUI {

/// The sheet that asks before an archive replaces the library, with both libraries' counts.
/// "Cancel", Escape and closing the window all run `onCancel`; "Replace My Library" (Return)
/// runs `onReplace`. Each runs once.
class LibraryImportConfirmation : public QDialog {
    Q_OBJECT
public:
    struct Counts {
        std::int64_t currentSwings = 0;
        std::int64_t currentSessions = 0;
        std::int64_t archiveSwings = 0;
        std::int64_t archiveSessions = 0;
        std::string exportedBy;
    };

    LibraryImportConfirmation(const Counts& counts, std::function<void()> onCancel,
                              std::function<void()> onReplace, QWidget* parent = nullptr);

    static QString bodyText(const Counts& counts);

    /// As tall as the wrapped text needs at the sheet's fixed width (a window's own size
    /// would be worked out for the text's preferred, wider width and cut it).
    QSize sizeHint() const override;

    void done(int result) override;

private:
    std::function<void()> onCancel_;
    std::function<void()> onReplace_;
    bool answered_ = false;
};

} // namespace ReviewUI
