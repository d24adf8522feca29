/*
 * Gives the error two texts: the base class receives a short technical one with SQLite's generic
 * error code, while `what()` returns the golfer's sentence from a function-local static, so the
 * pointer outlives the exception object.
 */
#include "Persistence/RevisionLimitError.h"

#include <sqlite3.h>

namespace Persistence {

RevisionLimitError::RevisionLimitError()
    : DatabaseError(SQLITE_ERROR, "the library's revision counter has no next value")
{
}

const char* RevisionLimitError::what() const noexcept
{
    return sentence().c_str();
}

const std::string& RevisionLimitError::sentence()
{
    static const std::string text =
        "This library can store no more changes, because something it received from a library "
        "archive or from your phone carries the largest revision number there is and each "
        "change needs a larger one. Everything in it can still be watched, synced with your "
        "phone and exported.";
    return text;
}

} // namespace Persistence
