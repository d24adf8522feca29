#pragma once

#include "SwingModel/LibrarySelection.h"
#include "SwingModel/Records.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QMenu;
class QMessageBox;
class QStackedWidget;
class QTreeView;

namespace ReviewUI {

class ThumbnailCache;

/// The library as the sidebar lists it: a "Progress" row, then per session a header (not
/// selectable), its "Session summary" row and one row per swing. The rows are one flat list:
/// a tree view lays out 10,000 expanded children far slower than 10,000 rows. The texts are
/// worked out once per reload, so painting and scrolling only read them.
class LibraryTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum class Kind { progress, header, summary, swing };
    enum Role {
        kindRole = Qt::UserRole + 1,
        detailRole,     // the second line, or a header's stamp
        thumbnailRole,  // a swing's filmstrip file, or nothing
        selectionRole,  // the row's LibrarySelection, as kind and identifier
        identifierRole, // the session's or swing's identifier
    };

    struct SwingRow {
        std::string id;
        QString title;
        QString detail;
        QString filmstrip;
    };
    struct SessionRows {
        std::string id;
        QString title;
        QString stamp;
        QString count;
        std::vector<SwingRow> swings;
    };

    explicit LibraryTreeModel(QObject* parent = nullptr);

    /// Returns whether the rows changed shape (a reset); otherwise their texts were updated in
    /// place.
    bool setSessions(std::vector<SessionRows> sessions);
    const std::vector<SessionRows>& sessions() const { return sessions_; }

    /// The row that shows `selection`; an invalid index when none does.
    QModelIndex indexOf(const SwingModel::LibrarySelection& selection) const;
    std::optional<SwingModel::LibrarySelection> selectionAt(const QModelIndex& index) const;
    /// The session a row belongs to; nothing for the progress row.
    std::optional<std::string> sessionIDAt(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    /// "120 frames · 60 fps · face on".
    static QString detail(const SwingModel::SwingRecord& swing);

private:
    struct Entry {
        Kind kind;
        int session; // -1 for the progress row
        int swing;   // -1 but for swing rows
    };
    std::vector<SessionRows> sessions_;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, int> places_; // "session:<id>" or "swing:<id>" → row
};

/// The left column of the main window: every session and swing of the library, with a picture
/// of each swing, and the way to delete them. Picking a row writes the selection through
/// `onSelect`; the caller hands the library back in with `setSessions` after each reload and
/// the selection with `setSelection`, and the row shown selected follows it across reloads.
class LibrarySidebar : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        /// A session's swings, in display order, or nothing; the list must stay alive until the
        /// next call (a reload reads 10,000 swings, so they are not copied).
        std::function<const std::vector<SwingModel::SwingRecord>*(const std::string& sessionID)>
            swingsForSession;
        /// A path relative to the library root as a file.
        std::function<std::filesystem::path(const std::string& relative)> mediaURL;
        /// Writes the selection.
        std::function<void(std::optional<SwingModel::LibrarySelection>)> onSelect;
        std::function<void(const SwingModel::SwingRecord&)> onDelete;
        std::function<void(const SwingModel::SessionRecord&)> onDeleteSession;
        /// What deleting a session removes ("12 swings and 340 MB of video"); asked again after
        /// every `setSessions` while the confirmation is open.
        std::function<std::string(const SwingModel::SessionRecord&)> deletionCost;
    };

    explicit LibrarySidebar(Inputs inputs, QWidget* parent = nullptr);
    ~LibrarySidebar() override;

    /// The sessions to list, in display order (a reload).
    void setSessions(const std::vector<SwingModel::SessionRecord>& sessions);
    /// The selection as the caller holds it.
    void setSelection(const std::optional<SwingModel::LibrarySelection>& selection);

    /// The session waiting for its deletion to be confirmed.
    const std::optional<SwingModel::SessionRecord>& pendingDelete() const { return pendingDelete_; }

    QTreeView* view() const { return view_; }
    LibraryTreeModel* model() const { return model_; }
    ThumbnailCache* thumbnails() const { return thumbnails_; }

    /// Opens the row's context menu (as a right click does).
    QMenu* openMenu(const QModelIndex& index);

private:
    class RowList;
    /// A row and its top in the viewport, kept there across a reload that adds rows above it.
    struct HeldRow {
        SwingModel::LibrarySelection row;
        int top = 0;
        /// The row is the one under the pointer (rather than the first in view).
        bool pointed = false;
    };
    std::optional<HeldRow> rowToHold() const;
    void hold(const HeldRow& held);
    /// Shows the selection as the caller holds it; `reveal` scrolls its row into view.
    void applySelection(bool reveal);
    void confirmDeletion(const SwingModel::SessionRecord& session);
    /// The confirmation's message for what deleting the pending session removes now.
    void describePendingDeletion();
    QString stamp(const SwingModel::SessionRecord& session);

    Inputs inputs_;
    std::vector<SwingModel::SessionRecord> sessionRecords_;
    std::optional<SwingModel::LibrarySelection> selection_;
    std::optional<SwingModel::SessionRecord> pendingDelete_;
    QPointer<QMessageBox> deletionDialog_;
    QHash<QString, QString> stamps_;
    std::unordered_map<std::string, std::pair<std::string, LibraryTreeModel::SwingRow>> rowCache_;
    bool applying_ = false;
    QStackedWidget* pages_ = nullptr;
    RowList* rows_ = nullptr;
    QTreeView* view_ = nullptr;
    LibraryTreeModel* model_ = nullptr;
    ThumbnailCache* thumbnails_ = nullptr;
};

} // namespace ReviewUI
