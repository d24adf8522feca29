/*
 * Picks by dynamic type which exceptions also leave a log line; the caller gets `what()` either
 * way.
 */
#include "App/FailureText.h"

#include "Persistence/DatabaseError.h"

#include <QtGlobal>

namespace App {

std::string failureText(const std::exception& error)
{
    // Passing the detail through "%s" keeps percent signs in an SQL statement from being read as
    // format directives.
    if (const auto* database = dynamic_cast<const Persistence::DatabaseError*>(&error))
        qWarning("%s", database->detail().c_str());
    return error.what();
}

} // namespace App
