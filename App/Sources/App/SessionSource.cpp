#include "App/SessionSource.h"

#include "App/SourceBookmark.h"

#include <algorithm>

namespace App::SessionSource {

std::vector<Candidate> candidates(const SwingModel::SessionRecord& session)
{
    std::vector<Candidate> list;
    if (session.sourceBookmark) {
        if (const auto resolved = SourceBookmark::resolve(*session.sourceBookmark))
            list.push_back({resolved->path, !resolved->isStale});
    }
    const std::filesystem::path stored = session.sourceVideoPath;
    const bool listed = std::any_of(list.begin(), list.end(), [&](const Candidate& c) {
        return c.url.lexically_normal() == stored.lexically_normal();
    });
    if (!listed)
        list.push_back({stored, false});
    return list;
}

} // namespace App::SessionSource
