#include "LibraryArchive/LibrarySnapshot.h"

namespace LibraryArchive {

void LibrarySnapshot::write(const Persistence::LibraryDatabase& from,
                            const std::filesystem::path& to)
{
    from.writer().writeWithoutTransaction(
        [&](Persistence::Connection& c) { c.execute("VACUUM INTO ?", {to.string()}); });
}

} // namespace LibraryArchive
