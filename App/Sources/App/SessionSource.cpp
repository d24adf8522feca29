/*
 * Finds where a session's source video may lie now and fills in missing source fingerprints. For
 * the bulk run, backfillAll takes each session without a fingerprint, builds its paths with
 * candidates, has SourceResolver test them against expectation for the first swing, and passes a
 * match to backfillIfSafe. That function reads the file's fingerprint and writes it inside a
 * repository update. Nothing is kept between calls; the database holds the result, so a stopped
 * run can simply be started again.
 */
#include "App/SessionSource.h"

#include "App/LibraryPaths.h"
#include "App/SourceBookmark.h"

#include "Persistence/SessionRepository.h"
#include "Persistence/SwingRepository.h"
#include "ZuruvEri/SourceFingerprinter.h"
#include "ZuruvEri/SourceResolver.h"

#include "SwingModel/Cancellation.h"
#include "SwingModel/Saturating.h"

#include <algorithm>

namespace App::SessionSource {

// The last frame is an index and the expectation takes a count, hence the added one: a swing
// ending on frame 299 needs a source of at least 300 frames.
SwingModel::SourceExpectation expectation(const SwingModel::SessionRecord& session,
                                          const SwingModel::SwingRecord& swing)
{
    return {session.sourceFingerprint, swing.frameDuration, swing.displaySize.width(),
            swing.displaySize.height(), SwingModel::Saturating::add(swing.sourceEndFrame, 1)};
}

std::vector<Candidate> candidates(const SwingModel::SessionRecord& session)
{
    std::vector<Candidate> list;
    if (session.sourceBookmark) {
        if (const auto resolved = SourceBookmark::resolve(*session.sourceBookmark))
            list.push_back({resolved->path, !resolved->isStale});
    }
    // Paths are compared by spelling after normalising, so "/v/./a.mov" equals "/v/a.mov", while a
    // symbolic link to the same file still counts as another path.
    const std::filesystem::path stored = session.sourceVideoPath;
    const bool listed = std::any_of(list.begin(), list.end(), [&](const Candidate& c) {
        return c.url.lexically_normal() == stored.lexically_normal();
    });
    // When both paths agree, the bookmark's entry stays with its flag. A stored path added here is
    // marked false, so it can be found but cannot supply a fingerprint.
    if (!listed)
        list.push_back({stored, false});
    return list;
}

bool backfillIfSafe(const SwingModel::SessionRecord& session,
                    const std::filesystem::path& resolvedURL,
                    const std::vector<Candidate>& candidates,
                    const Persistence::LibraryDatabase& database, std::stop_token stop)
{
    if (session.sourceFingerprint)
        return false;
    // This comparison is exact, without normalising, so resolvedURL has to be a path taken
    // unchanged from the candidates.
    const auto chosen = std::find_if(candidates.begin(), candidates.end(),
                                     [&](const Candidate& c) { return c.url == resolvedURL; });
    if (chosen == candidates.end() || !chosen->fromLiveBookmark)
        return false;
    std::optional<SwingModel::SourceFingerprint> fingerprint;
    try {
        fingerprint = ZuruvEri::SourceFingerprinter::fingerprint(resolvedURL, std::move(stop));
    } catch (const SwingModel::CancellationError&) {
        return false;
    }
    if (!fingerprint)
        return false;
    bool given = false;
    try {
        const auto saved = Persistence::SessionRepository(database).update(
            session.id, [&](SwingModel::SessionRecord& current) {
                // The session passed in may be out of date by now, so the stored record is checked
                // again within the update. The update can succeed without filling anything in,
                // which is why `given` is tracked apart from its result.
                if (!current.sourceFingerprint) {
                    current.sourceFingerprint = fingerprint;
                    given = true;
                }
            });
        return saved && given;
    } catch (const std::exception&) {
        return false;
    }
}

std::int64_t backfillAll(const std::filesystem::path& libraryRoot,
                         const Persistence::LibraryDatabase& database, std::stop_token stop)
{
    std::vector<SwingModel::SessionRecord> sessions;
    try {
        sessions = Persistence::SessionRepository(database).fetchAll();
    } catch (const std::exception&) {
        return 0;
    }
    std::int64_t count = 0;
    for (const auto& session : sessions) {
        if (stop.stop_requested())
            break;
        if (session.sourceFingerprint)
            continue;
        std::vector<SwingModel::SwingRecord> swings;
        try {
            swings = Persistence::SwingRepository(database).fetchAll(session.id);
        } catch (const std::exception&) {
            continue;
        }
        // Without a swing there is no frame duration, size or length to verify a file against.
        if (swings.empty())
            continue;
        const auto& first = swings.front();
        const auto list = candidates(session);
        std::vector<std::filesystem::path> urls;
        for (const auto& candidate : list)
            urls.push_back(candidate.url);
        ZuruvEri::SourceResolution resolution;
        try {
            resolution = ZuruvEri::SourceResolver::resolve(
                urls, LibraryPaths::mediaFile(libraryRoot, first.proxyPath).value_or("/"),
                expectation(session, first), stop);
        } catch (const SwingModel::CancellationError&) {
            // Cancellation ends the whole run, whereas a failed read of one session's swings skips
            // just that session. Sessions already filled in stay stored and counted.
            break;
        }
        if (resolution.isOriginal() &&
            backfillIfSafe(session, resolution.url, list, database, stop))
            ++count;
    }
    return count;
}

} // namespace App::SessionSource
