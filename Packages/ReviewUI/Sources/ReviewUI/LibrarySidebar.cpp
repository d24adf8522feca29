/*
 * Shows the library as one flat list of progress, session and swing rows, and reports what the
 * user picks or deletes. `setSessions` turns records into finished row texts, `LibraryTreeModel`
 * flattens them into `entries_`, and `RowDelegate` paints them from the model's roles. A reload
 * that changes the set of rows resets the model, so the sidebar notes a row's place on screen
 * before it, scrolls that row back after it, and then reapplies the selection by identifier.
 * `applying_` is set while the sidebar itself changes the model or the selection, so that only the
 * user's own choices reach `onSelect`.
 */
#include "ReviewUI/LibrarySidebar.h"

#include "ReviewUI/ScreenStyle.h"
#include "ReviewUI/Symbols.h"
#include "ReviewUI/ThumbnailCache.h"

#include "Persistence/SessionStamp.h"

#include <QCursor>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ReviewUI {

using namespace ScreenStyle;
using Kind = LibraryTreeModel::Kind;
using SwingModel::LibrarySelection;

namespace {

constexpr int thumbnailWidth = 64;
constexpr int thumbnailHeight = 36;
constexpr int spacing = 10;
// 36 + 8 = 44, which leaves 4 above and 4 below the centred picture.
constexpr int rowHeight = thumbnailHeight + 8;

// Adds a bare "s" for every count but 1, zero included, so it suits only nouns with a regular
// plural.
QString plural(std::size_t n, const char* noun)
{
    return QString::number(n) + " " + noun + (n == 1 ? "" : "s");
}

} // namespace

LibraryTreeModel::LibraryTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

QString LibraryTreeModel::detail(const SwingModel::SwingRecord& swing)
{
    // Both end frames belong to the swing, hence the + 1: frames 100 to 219 are 120 frames.
    const std::int64_t frames = swing.sourceEndFrame - swing.sourceStartFrame + 1;
    // The rate as the import sheet gave it, to the hundredth, so a 59.94 fps swing is not
    // called 60 here; a whole rate without its zeros.
    QString fps = QString::number(swing.frameDuration.framesPerSecond(), 'f', 2);
    // Tested on the rounded text, so 239.998 becomes "240.00" and then "240", while 29.5 keeps
    // both decimals as "29.50".
    if (fps.endsWith(QStringLiteral(".00")))
        fps.chop(3);
    // This text stands for any view other than the two tested below.
    const char* view = "camera not set";
    if (swing.view == SwingModel::ViewAngle::downTheLine)
        view = "down the line";
    else if (swing.view == SwingModel::ViewAngle::faceOn)
        view = "face on";
    return QString::number(frames) + " frames · " + fps + " fps · " + view;
}

// Returns true when the rows were rebuilt, which loses the view's selection and scroll place, and
// false when only their contents were replaced. The caller uses this to decide whether a row has
// to be scrolled back.
bool LibraryTreeModel::setSessions(std::vector<SessionRows> sessions)
{
    const bool sameShape =
        sessions.size() == sessions_.size() &&
        std::equal(sessions.begin(), sessions.end(), sessions_.begin(),
                   [](const SessionRows& a, const SessionRows& b) {
                       // The sizes are compared before the elements, since this form of
                       // `std::equal` reads as many elements from the second range as the first
                       // one has. Order counts too: the same swings in another order are a new
                       // shape.
                       return a.id == b.id && a.swings.size() == b.swings.size() &&
                              std::equal(a.swings.begin(), a.swings.end(), b.swings.begin(),
                                         [](const SwingRow& x, const SwingRow& y) {
                                             return x.id == y.id;
                                         });
                   });
    if (sameShape) {
        // The same rows in the same places (a reload while analysis stores its results): their
        // texts change in place, and the view keeps its place and selection.
        sessions_ = std::move(sessions);
        // With no entries there is no last row to name, so nothing is emitted. The signal lists no
        // roles, which tells the view that any of them may have changed.
        if (!entries_.empty())
            emit dataChanged(index(0, 0), index(rowCount() - 1, 0));
        return false;
    }
    beginResetModel();
    sessions_ = std::move(sessions);
    entries_.clear();
    places_.clear();
    // Rows are laid out as progress, then a header, a summary and the swings for each session.
    // Sessions A with two swings and B with one give progress at 0, A's header at 1, summary at 2
    // and swings at 3 and 4, then B's header at 5, summary at 6 and swing at 7. An empty library
    // has no rows, not even progress.
    if (!sessions_.empty())
        entries_.push_back({Kind::progress, -1, -1});
    for (int s = 0; s < static_cast<int>(sessions_.size()); ++s) {
        entries_.push_back({Kind::header, s, -1});
        // The size before the push is the row number of the entry about to be added. A session is
        // found by its summary row, not its header, and the prefix keeps a session and a swing
        // with equal identifiers apart.
        places_.emplace("session:" + sessions_[s].id, static_cast<int>(entries_.size()));
        entries_.push_back({Kind::summary, s, -1});
        const auto& swings = sessions_[s].swings;
        for (int w = 0; w < static_cast<int>(swings.size()); ++w) {
            places_.emplace("swing:" + swings[w].id, static_cast<int>(entries_.size()));
            entries_.push_back({Kind::swing, s, w});
        }
    }
    endResetModel();
    return true;
}

// Finds the row for a selection, whatever its number is after a reload. The result is invalid when
// the item is no longer listed, or for progress when the library is empty.
QModelIndex LibraryTreeModel::indexOf(const LibrarySelection& selection) const
{
    if (selection.kind == LibrarySelection::Kind::progress)
        return entries_.empty() ? QModelIndex() : index(0, 0);
    const auto found = places_.find(
        (selection.kind == LibrarySelection::Kind::session ? "session:" : "swing:") + selection.id);
    return found == places_.end() ? QModelIndex() : index(found->second, 0);
}

std::optional<LibrarySelection> LibraryTreeModel::selectionAt(const QModelIndex& index) const
{
    if (!index.isValid())
        return std::nullopt;
    switch (static_cast<Kind>(index.data(kindRole).toInt())) {
    case Kind::progress:
        return LibrarySelection::forProgress();
    // Headers cannot be selected. `rowToHold` also relies on this empty answer to recognise a
    // header.
    case Kind::header:
        return std::nullopt;
    case Kind::summary:
        return LibrarySelection::forSession(index.data(identifierRole).toString().toStdString());
    case Kind::swing:
        return LibrarySelection::forSwing(index.data(identifierRole).toString().toStdString());
    }
    return std::nullopt;
}

std::optional<std::string> LibraryTreeModel::sessionIDAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(entries_.size()))
        return std::nullopt;
    // -1 on the progress row, which belongs to no session. A header does have one, though it
    // yields no selection.
    const int session = entries_[index.row()].session;
    return session < 0 ? std::nullopt : std::optional<std::string>(sessions_[session].id);
}

QModelIndex LibraryTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || column != 0 || row < 0 || row >= rowCount())
        return {};
    // No internal pointer is stored: the row number alone leads to the entry in `entries_`, as
    // there is only one level.
    return createIndex(row, 0);
}

QModelIndex LibraryTreeModel::parent(const QModelIndex&) const
{
    return {};
}

int LibraryTreeModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children. Answering with the full count for a valid parent would make each row
    // appear to contain the whole list again.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int LibraryTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant LibraryTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(entries_.size()))
        return {};
    const Entry& entry = entries_[index.row()];
    const Kind kind = entry.kind;
    // Both pointers are null on the progress row. `setSessions` sets a swing number only together
    // with a session number, so `session` is non-null wherever `swing` is computed from it.
    const SessionRows* session = entry.session >= 0 ? &sessions_[entry.session] : nullptr;
    const SwingRow* swing = entry.swing >= 0 ? &session->swings[entry.swing] : nullptr;
    switch (role) {
    case kindRole:
        return static_cast<int>(kind);
    case Qt::DisplayRole:
        switch (kind) {
        case Kind::progress:
            return QStringLiteral("Progress");
        case Kind::header:
            return session->title;
        case Kind::summary:
            return QStringLiteral("Session summary");
        case Kind::swing:
            return swing->title;
        }
        break;
    case detailRole:
        if (kind == Kind::header)
            return session->stamp;
        if (kind == Kind::summary)
            return session->count;
        if (kind == Kind::swing)
            return swing->detail;
        break;
    case thumbnailRole:
        if (kind == Kind::swing)
            return swing->filmstrip;
        break;
    // A header and its summary give the same session identifier, so the kind has to be read as
    // well to tell them apart. The progress row gives an empty value.
    case identifierRole:
        if (kind == Kind::swing)
            return QString::fromStdString(swing->id);
        if (session)
            return QString::fromStdString(session->id);
        break;
    case Qt::AccessibleTextRole:
        if (kind == Kind::summary) {
            // The session's title is spoken here because the visible text is the same for every
            // summary. Without a stamp, a session "Range" reads "Session summary for Range, 12
            // swings".
            QString text = "Session summary for " + session->title;
            if (!session->stamp.isEmpty())
                text += ", " + session->stamp;
            return text + ", " + session->count;
        }
        if (kind == Kind::swing)
            return swing->title + ", " + swing->detail;
        return data(index, Qt::DisplayRole);
    default:
        break;
    }
    return {};
}

Qt::ItemFlags LibraryTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(entries_.size()))
        return Qt::NoItemFlags;
    // Enabled but not selectable, so clicking a header cannot make it the chosen row.
    if (entries_[index.row()].kind == Kind::header)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

namespace {

/// Paints the sidebar's rows: a symbol or the swing's picture in a 64-point column, then the
/// title over its secondary line.
class RowDelegate : public QStyledItemDelegate {
public:
    RowDelegate(ThumbnailCache* thumbnails, QWidget* owner)
        : QStyledItemDelegate(owner), thumbnails_(thumbnails), owner_(owner)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        (void)index;
        // The same height for each kind of row, as the view's uniform row heights require.
        return {option.rect.width(), rowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        // The style is given the option without text and icon, so it draws just the row's
        // background and selection; the words and pictures are painted by hand afterwards.
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        background.icon = {};
        const auto kind = static_cast<Kind>(index.data(LibraryTreeModel::kindRole).toInt());
        if (kind != Kind::header)
            option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &background, painter,
                                                option.widget);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const bool selected = option.state & QStyle::State_Selected;
        const QColor text =
            option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        QColor secondaryText = text;
        // On the highlight colour the second line uses a fixed 0.8 opacity instead of the usual
        // `secondary` fade.
        secondaryText.setAlphaF(static_cast<float>(selected ? 0.8 : secondary));
        QColor tertiaryText = text;
        tertiaryText.setAlphaF(static_cast<float>(tertiary));
        const QRect r = option.rect.adjusted(6, 0, -6, 0);
        const QString title = index.data(Qt::DisplayRole).toString();
        const QString detail = index.data(LibraryTreeModel::detailRole).toString();

        switch (kind) {
        case Kind::progress: {
            const QRect box(r.left(), r.top(), 20, r.height());
            // The accent colour is the selection's own: on it the symbol takes the text's.
            drawSymbol(painter, "chart.xyaxis.line", box, 16,
                       selected ? text : option.palette.color(QPalette::Highlight));
            painter->setPen(text);
            painter->setFont(styled(TextStyle::body));
            painter->drawText(r.adjusted(28, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, title);
            break;
        }
        case Kind::header: {
            // Leaves the top third of the row empty as the gap between sections: at a height of 44
            // the band starts 14 down and is 30 high.
            const QRect band = option.rect.adjusted(6, option.rect.height() / 3, -6, 0);
            QFont font = styled(TextStyle::caption);
            font.setBold(true);
            painter->setFont(font);
            QColor headerText = option.palette.color(QPalette::Text);
            headerText.setAlphaF(static_cast<float>(secondary));
            painter->setPen(headerText);
            const QFontMetrics metrics(font);
            QRect stampRect;
            // The stamp is placed first at its full width, and the title then gets what is left.
            if (!detail.isEmpty()) {
                painter->setFont(styled(TextStyle::caption));
                painter->setPen(tertiaryText);
                stampRect = QRect(band.right() - metrics.horizontalAdvance(detail) - 2, band.top(),
                                  metrics.horizontalAdvance(detail) + 2, band.height());
                painter->drawText(stampRect, Qt::AlignVCenter | Qt::AlignRight, detail);
                painter->setFont(font);
                painter->setPen(headerText);
            }
            // The title stops 4 short of the stamp, or runs to the band's right edge without one.
            // With the band starting at 6 and the stamp at 180, the room is 176 - 6 = 170, and a
            // longer title is elided.
            const int room =
                (stampRect.isNull() ? band.right() : stampRect.left() - 4) - band.left();
            painter->drawText(QRect(band.left(), band.top(), room, band.height()),
                              Qt::AlignVCenter | Qt::AlignLeft,
                              metrics.elidedText(title, Qt::ElideRight, room));
            break;
        }
        case Kind::summary:
        case Kind::swing: {
            const QRect picture(r.left(), r.top() + (r.height() - thumbnailHeight) / 2,
                                thumbnailWidth, thumbnailHeight);
            if (kind == Kind::summary)
                drawSymbol(painter, "chart.bar.xaxis", picture, 18, secondaryText);
            else
                drawThumbnail(painter, picture,
                              index.data(LibraryTreeModel::thumbnailRole).toString(), text);
            // The words start 64 + 10 = 74 to the right of the row's inset edge, in summaries as
            // in swings, so their texts line up.
            const QRect words = r.adjusted(thumbnailWidth + spacing, 2, 0, -2);
            const QFont body = styled(TextStyle::body);
            const QFont caption = styled(TextStyle::caption);
            // The two lines and the gap of 2 are centred as one block. With a body height of 17
            // and a caption height of 14 the block is 33, so in the 40 available it starts 3 down.
            const int lines = QFontMetrics(body).height() + 2 + QFontMetrics(caption).height();
            const int top = words.top() + (words.height() - lines) / 2;
            painter->setPen(text);
            painter->setFont(body);
            painter->drawText(QRect(words.left(), top, words.width(), QFontMetrics(body).height()),
                              Qt::AlignLeft | Qt::AlignVCenter, title);
            painter->setPen(secondaryText);
            painter->setFont(caption);
            painter->drawText(
                QRect(words.left(), top + QFontMetrics(body).height() + 2, words.width(),
                      QFontMetrics(caption).height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(caption).elidedText(detail, Qt::ElideRight, words.width()));
            break;
        }
        }
        painter->restore();
    }

private:
    void drawSymbol(QPainter* painter, std::string_view name, const QRect& box, int size,
                    const QColor& tint) const
    {
        // The pixel ratio is read at each paint, so the symbol follows the window to a screen of
        // another density. Placement uses `size` itself: 18 in a 64 by 36 box sits at 23, 9.
        const QPixmap symbol = Symbols::pixmap(name, size, tint, owner_->devicePixelRatioF());
        painter->drawPixmap(box.left() + (box.width() - size) / 2,
                            box.top() + (box.height() - size) / 2, symbol);
    }

    void drawThumbnail(QPainter* painter, const QRect& cell, const QString& path,
                       const QColor& text) const
    {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(cell), 4, 4);
        // A null tile leads to the film symbol on a faint plate below. The cache's `ready` signal
        // repaints the viewport, and this is then asked again.
        const QImage tile = thumbnails_->tile(path);
        if (!tile.isNull()) {
            // Saved around the clip, which would otherwise also cut off the row's text, painted
            // after the picture.
            painter->save();
            painter->setClipPath(clip);
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            // The tile stretched to the cell, as the strip's tiles are not all 16:9.
            painter->drawImage(QRectF(cell), tile);
            painter->restore();
            return;
        }
        QColor fill = text;
        fill.setAlphaF(static_cast<float>(quaternary));
        painter->fillPath(clip, fill);
        QColor tint = text;
        tint.setAlphaF(static_cast<float>(secondary));
        drawSymbol(painter, "film", cell, 14, tint);
    }

    ThumbnailCache* thumbnails_;
    QWidget* owner_;
};

} // namespace

/// The sidebar's list. While the pointer rests on it, it may scroll past its last row, so that
/// rows stored above the pointed row push the rows above it out of view (as in a long list)
/// rather than the pointed row from under the pointer, also in a list that fits. The room goes,
/// and the list settles back in its place, once the pointer leaves.
class LibrarySidebar::RowList : public QTreeView {
public:
    /// Lets the list scroll down to `value` until the pointer leaves it.
    void reach(int value)
    {
        // The reach only grows while the pointer stays: a smaller value is already covered, and
        // shrinking would let the list jump under the pointer.
        if (value <= reach_)
            return;
        reach_ = value;
        updateGeometries();
    }

protected:
    void updateGeometries() override
    {
        // The list's own range clamps the scroll bar first; the place past it is given back.
        QScrollBar* bar = verticalScrollBar();
        const int value = bar->value();
        QTreeView::updateGeometries();
        // In a list that fits, the own maximum is 0. With a reach of 44 and the bar at 44, the
        // base call pulls the bar to 0, and this sets the maximum to 44 and the value back to 44.
        // A reach within the list's own range changes nothing.
        if (reach_ > bar->maximum()) {
            bar->setMaximum(reach_);
            bar->setValue(std::min(value, reach_));
        }
    }

    bool viewportEvent(QEvent* event) override
    {
        if (event->type() == QEvent::Leave && reach_ > 0) {
            // Cleared before the geometries are updated, so that the base class's range applies
            // again and clamps the scroll bar back into it.
            reach_ = 0;
            updateGeometries();
        }
        return QTreeView::viewportEvent(event);
    }

private:
    int reach_ = 0;
};

LibrarySidebar::LibrarySidebar(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs))
{
    setObjectName("librarySidebar");
    thumbnails_ = new ThumbnailCache(this);
    model_ = new LibraryTreeModel(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget;
    layout->addWidget(pages_);

    auto* empty = emptyState(this, "figure.golf", "No swings yet",
                             "Import a clip and trim a swing out of it.", "emptyLibrary");
    // Page 0 is the empty state and page 1, added below, is the list; `setSessions` switches
    // between them by these numbers.
    pages_->addWidget(empty);

    rows_ = new RowList;
    view_ = rows_;

    view_->setObjectName("libraryList");
    view_->setModel(model_);
    view_->setHeaderHidden(true);
    view_->setRootIsDecorated(false);
    view_->setItemsExpandable(false);
    view_->setIndentation(0);
    // One height for every row, so a reload never measures 10,000 rows: headers take the same
    // height and sit on its lower part, which spaces the sections.
    view_->setUniformRowHeights(true);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    // `setItemDelegate` does not take ownership, so the delegate is made a child of the view,
    // which it also asks for the pixel ratio.
    view_->setItemDelegate(new RowDelegate(thumbnails_, view_));
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    view_->setFrameShape(QFrame::NoFrame);
    pages_->addWidget(view_);

    // The signal triggers a repaint of the whole viewport, and painting fetches the tiles of the
    // rows in view.
    connect(thumbnails_, &ThumbnailCache::ready, view_->viewport(),
            [this] { view_->viewport()->update(); });
    // Connected after `setModel`, which creates the selection model; setting another model later
    // would leave this connection on the old one.
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (applying_)
            return;
        const auto rows = view_->selectionModel()->selectedIndexes();
        const auto chosen = rows.isEmpty() ? std::nullopt : model_->selectionAt(rows.front());
        if (!chosen) {
            // A click on a header or on empty space: the selection is the caller's and stays.
            applySelection(false);
            return;
        }
        // Stored before the callback, so that a caller answering with `setSelection` of the same
        // value is seen as no change and the list does not scroll.
        selection_ = chosen;
        if (inputs_.onSelect)
            inputs_.onSelect(chosen);
    });
    // The position is in viewport coordinates, which is what both `indexAt` and the mapping to the
    // screen expect. Rows without a menu give null, and nothing pops up.
    connect(view_, &QTreeView::customContextMenuRequested, this, [this](const QPoint& at) {
        if (auto* menu = openMenu(view_->indexAt(at)))
            menu->popup(view_->viewport()->mapToGlobal(at));
    });
    pages_->setCurrentIndex(0);
}

LibrarySidebar::~LibrarySidebar() = default;

void LibrarySidebar::setSessions(const std::vector<SwingModel::SessionRecord>& sessions)
{
    // Kept for the context menu, which looks a session up by identifier when its action is
    // triggered.
    sessionRecords_ = sessions;
    std::vector<LibraryTreeModel::SessionRows> rows;
    rows.reserve(sessions.size());
    for (const auto& session : sessions) {
        LibraryTreeModel::SessionRows out;
        out.id = session.id;
        out.title = QString::fromStdString(session.title);
        out.stamp = stamp(session);
        static const std::vector<SwingModel::SwingRecord> none;
        // The callback may be unset or return null; either way the session is listed with "0
        // swings" and no swing rows.
        const auto* found =
            inputs_.swingsForSession ? inputs_.swingsForSession(session.id) : nullptr;
        const auto& swings = found ? *found : none;
        out.count = plural(swings.size(), "swing");
        out.swings.reserve(swings.size());
        for (const auto& swing : swings) {
            // A saved swing gets a new update time; until then its row's texts stand.
            auto cached = rowCache_.find(swing.id);
            // Each text in a swing's row comes from this cache, so whatever a row shows must
            // depend on fields whose change also changes `updatedAt`; otherwise the row stays out
            // of date.
            if (cached == rowCache_.end() || cached->second.first != swing.updatedAt) {
                LibraryTreeModel::SwingRow row;
                row.id = swing.id;
                // Ordinals count from 0 and titles from 1, so ordinal 0 is "Swing 1".
                row.title = "Swing " + QString::number(swing.ordinal + 1);
                row.detail = LibraryTreeModel::detail(swing);
                // Without a stored path or a resolver the filmstrip stays empty.
                if (swing.filmstripPath && inputs_.mediaURL)
                    row.filmstrip = QString::fromStdString(inputs_.mediaURL(*swing.filmstripPath));
                cached =
                    rowCache_.insert_or_assign(swing.id, std::pair{swing.updatedAt, row}).first;
            }
            out.swings.push_back(cached->second.second);
        }
        rows.push_back(std::move(out));
    }
    // Rows added above (an import storing its swings, a session arriving) must not push the row
    // the golfer is about to click out from under the pointer.
    const auto held = rowToHold();
    applying_ = true;
    const bool reshaped = model_->setSessions(std::move(rows));
    applying_ = false;
    pages_->setCurrentIndex(sessions.empty() ? 0 : 1);
    // An update in place moves no rows, so there is nothing to scroll back.
    if (reshaped && held)
        hold(*held);
    // A reset drops the view's selection, so it is looked up again by identifier. It does not
    // scroll, as that would undo the position just held.
    applySelection(false);
    // The session waiting for confirmation may have gained swings meanwhile (its import runs
    // on): the message says what "Delete" removes when it is pressed.
    describePendingDeletion();
}

// Notes a row and its distance from the top of the viewport. The row is kept as a selection rather
// than as a model index, because a reset invalidates indexes. Nothing is held while the list is
// hidden, as it is when the empty page shows.
std::optional<LibrarySidebar::HeldRow> LibrarySidebar::rowToHold() const
{
    if (!view_->isVisible())
        return std::nullopt;
    const QWidget* port = view_->viewport();
    // The row under the pointer, or else the first row in view.
    const QPoint pointer = port->mapFromGlobal(QCursor::pos());
    const QModelIndex pointed =
        port->rect().contains(pointer) ? view_->indexAt(pointer) : QModelIndex();
    QModelIndex row = pointed;
    if (!row.isValid())
        row = view_->indexAt(QPoint(0, 0));
    // A header is known by the summary row under it.
    if (row.isValid() && !model_->selectionAt(row))
        row = model_->index(row.row() + 1, 0);
    const auto which = model_->selectionAt(row);
    if (!which)
        return std::nullopt;
    return HeldRow{*which, view_->visualRect(row).top(), pointed.isValid()};
}

void LibrarySidebar::hold(const HeldRow& held)
{
    const QModelIndex row = model_->indexOf(held.row);
    // The held row itself was removed, so the list stays where the reset left it.
    if (!row.isValid())
        return;
    // The new rows laid out now, and the scroll range with them, rather than on the next turn.
    view_->doItemsLayout();
    // Positive when rows were added above. A row held at 88 with two rows of 44 inserted above it
    // is now at 176, so it moved by 88.
    const int moved = view_->visualRect(row).top() - held.top;
    if (moved == 0)
        return;
    // The scroll bar counts either pixels or rows, depending on the scroll mode. A move of 88 is
    // 88 steps in the first case and 88 / 44 = 2 in the second; the `max` avoids dividing by zero.
    const int step = view_->verticalScrollMode() == QAbstractItemView::ScrollPerPixel
                         ? 1
                         : std::max(view_->visualRect(row).height(), 1);
    QScrollBar* bar = view_->verticalScrollBar();
    const int value = bar->value() + moved / step;
    // Comes before `setValue`, which clamps to the current maximum. A row held merely for being
    // first in view gets no extra room, since nothing would take that room away without the
    // pointer leaving.
    if (held.pointed)
        rows_->reach(value);
    bar->setValue(value);
}

QString LibrarySidebar::stamp(const SwingModel::SessionRecord& session)
{
    // Formatting a date in the user's locale is slow; the times of a session rarely change.
    const QString key =
        QString::fromStdString(session.capturedAt.value_or("") + "|" + session.createdAt);
    const auto found = stamps_.find(key);
    if (found != stamps_.end())
        return *found;
    const auto label = Persistence::SessionStamp::label(session.capturedAt, session.createdAt);
    // A missing label is cached as an empty string too, so it is not worked out again; the header
    // then draws no stamp.
    return *stamps_.insert(key, label ? QString::fromStdString(*label) : QString());
}

void LibrarySidebar::setSelection(const std::optional<LibrarySelection>& selection)
{
    // The list scrolls only to a selection that differs from the last one, so a caller repeating
    // the same value does not pull the user back from where they scrolled.
    const bool changed = selection != selection_;
    selection_ = selection;
    applySelection(changed);
}

void LibrarySidebar::applySelection(bool reveal)
{
    // Selecting below fires `selectionChanged`, whose handler would otherwise report this as the
    // user's choice, or call back into this method.
    applying_ = true;
    const QModelIndex row = selection_ ? model_->indexOf(*selection_) : QModelIndex();
    if (row.isValid()) {
        // Making a row current scrolls to it by itself, also after a reload's reset.
        const bool autoScroll = view_->hasAutoScroll();
        view_->setAutoScroll(false);
        view_->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
        view_->setAutoScroll(autoScroll);
        if (reveal)
            view_->scrollTo(row);
    } else {
        // Only the highlight goes. `selection_` is kept, so the row is highlighted again if a
        // later reload brings it back.
        view_->selectionModel()->clearSelection();
    }
    applying_ = false;
}

QMenu* LibrarySidebar::openMenu(const QModelIndex& index)
{
    const auto kind = static_cast<Kind>(index.data(LibraryTreeModel::kindRole).toInt());
    // An invalid index yields 0 as its kind, which still casts to some `Kind`, so validity is
    // tested separately.
    if (!index.isValid() || (kind != Kind::summary && kind != Kind::swing))
        return nullptr;
    // The actions capture identifiers, not the index or a record: the list may reload while the
    // menu is open, and the item is looked up afresh when the action is triggered. If it has gone
    // by then, nothing happens.
    const std::string sessionID = model_->sessionIDAt(index).value_or("");
    auto* menu = new QMenu(this);
    menu->setObjectName("sidebarMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (kind == Kind::summary) {
        auto* action = menu->addAction("Delete Session…");
        connect(action, &QAction::triggered, this, [this, sessionID] {
            for (const auto& session : sessionRecords_)
                if (session.id == sessionID)
                    confirmDeletion(session);
        });
    } else {
        const std::string swingID =
            index.data(LibraryTreeModel::identifierRole).toString().toStdString();
        // Deletes at once, whereas deleting a session first goes through `confirmDeletion`.
        auto* action = menu->addAction("Delete Swing");
        connect(action, &QAction::triggered, this, [this, sessionID, swingID] {
            if (!inputs_.swingsForSession || !inputs_.onDelete)
                return;
            const auto* swings = inputs_.swingsForSession(sessionID);
            if (!swings)
                return;
            for (const auto& swing : *swings)
                if (swing.id == swingID) {
                    // A copy: deleting reloads the list the reference points into.
                    const SwingModel::SwingRecord doomed = swing;
                    inputs_.onDelete(doomed);
                    // The loop must end here, because the callback may have changed the vector
                    // being iterated.
                    return;
                }
        });
    }
    return menu;
}

void LibrarySidebar::confirmDeletion(const SwingModel::SessionRecord& session)
{
    // A copy, since the argument refers into `sessionRecords_`, which a reload replaces while the
    // dialog is open.
    pendingDelete_ = session;
    auto* dialog = new QMessageBox(this);
    dialog->setObjectName("deleteSessionDialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setIcon(QMessageBox::Warning);
    const QString title = "Delete " + QString::fromStdString(session.title) + "?";
    dialog->setWindowTitle(title);
    dialog->setText(title);
    // Set before the next call, which does nothing unless both the pending session and the dialog
    // are known.
    deletionDialog_ = dialog;
    describePendingDeletion();
    auto* remove = dialog->addButton("Delete", QMessageBox::DestructiveRole);
    remove->setObjectName("confirmDelete");
    auto* cancel = dialog->addButton("Cancel", QMessageBox::RejectRole);
    cancel->setObjectName("cancelDelete");
    // Return and Escape both cancel, so deleting takes a deliberate press of the other button.
    dialog->setDefaultButton(cancel);
    dialog->setEscapeButton(cancel);
    connect(dialog, &QMessageBox::finished, this, [this, dialog, remove] {
        const auto session = pendingDelete_;
        // Cleared before the callback, which may reload the list and so reach
        // `describePendingDeletion`; with nothing pending, that leaves the finished dialog alone.
        pendingDelete_.reset();
        // The clicked button is compared because the result code of a message box with custom
        // buttons does not name a standard answer.
        if (session && dialog->clickedButton() == remove && inputs_.onDeleteSession)
            inputs_.onDeleteSession(*session);
    });
    // Returns at once instead of blocking, so reloads still arrive and can update the message
    // while the question is open.
    dialog->open();
}

// Runs when the dialog is built and after each `setSessions`, asking `deletionCost` again each
// time so that the text keeps up with the session. Once the dialog has finished nothing is
// pending, and later reloads return early.
void LibrarySidebar::describePendingDeletion()
{
    if (!pendingDelete_ || !deletionDialog_)
        return;
    const std::string cost =
        inputs_.deletionCost ? inputs_.deletionCost(*pendingDelete_) : std::string();
    deletionDialog_->setInformativeText("This removes " + QString::fromStdString(cost) +
                                        ". The original recording is left alone, so this can be "
                                        "undone by importing it again — as long as you still "
                                        "have it.");
}

} // namespace ReviewUI
