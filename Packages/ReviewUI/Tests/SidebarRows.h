#pragma once

#include "ReviewUI/LibrarySidebar.h"

namespace SidebarRows {

/// The sidebar's row by place: `session` 0 is the progress row, 1 the first session's header;
/// `child` 0 that session's summary row, 1… its swings.
inline QModelIndex row(const ReviewUI::LibraryTreeModel& model, int session, int child = -1)
{
    if (session == 0)
        return model.index(0, 0);
    int headers = 0;
    for (int r = 0; r < model.rowCount(); ++r)
        if (static_cast<ReviewUI::LibraryTreeModel::Kind>(
                model.index(r, 0).data(ReviewUI::LibraryTreeModel::kindRole).toInt()) ==
                ReviewUI::LibraryTreeModel::Kind::header &&
            ++headers == session)
            return model.index(child < 0 ? r : r + 1 + child, 0);
    return {};
}

} // namespace SidebarRows
