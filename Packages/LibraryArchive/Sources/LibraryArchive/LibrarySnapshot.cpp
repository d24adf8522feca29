/*
 * Copies a library database to a file through its writer, and counts the rows that a manifest
 * records.
 */
#include "LibraryArchive/LibrarySnapshot.h"

namespace LibraryArchive {

void LibrarySnapshot::write(const Persistence::LibraryDatabase& from,
                            const std::filesystem::path& to)
{
    from.writer().copyInto(to);
}

// Six separate statements: the counts agree with one another only if nothing is committed between
// them, as within one transaction.
LibraryManifest::Counts LibrarySnapshot::rowCounts(Persistence::Connection& c)
{
    // count(*) yields a row even for an empty table.
    auto count = [&](const char* sql) { return c.fetchInt64(sql).value_or(0); };
    LibraryManifest::Counts counts;
    counts.sessions = count("SELECT count(*) FROM session");
    counts.sessionsLiving = count("SELECT count(*) FROM session WHERE deleted_at IS NULL");
    counts.swings = count("SELECT count(*) FROM swing");
    counts.swingsLiving = count("SELECT count(*) FROM swing WHERE deleted_at IS NULL");
    counts.markers = count("SELECT count(*) FROM marker");
    counts.markersLiving = count("SELECT count(*) FROM marker WHERE deleted_at IS NULL");
    return counts;
}

} // namespace LibraryArchive
