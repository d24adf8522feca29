#pragma once

#include "Persistence/DatabaseError.h"

namespace Persistence {

/// A stamped write refused because the library holds the largest revision counter a door takes
/// (a row received from an archive or a phone may carry it), so no edit can be stamped after
/// it. A refused write like any other: what was being stored is kept and said to be not saved.
/// `what()` tells the golfer what happened and what the library still does.
class RevisionLimitError : public DatabaseError {
public:
    RevisionLimitError();

    const char* what() const noexcept override;

    /// What the golfer is told.
    static const std::string& sentence();
};

} // namespace Persistence
