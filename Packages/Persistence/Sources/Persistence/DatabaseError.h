#pragma once

#include <stdexcept>
#include <string>

namespace Persistence {

/// A failure reported by SQLite: its result code (extended where SQLite gives one), its own
/// message, and the statement that failed when there was one. `what()` says in one sentence
/// what the failure means for the library (the disk is full, the library is read-only,
/// damaged or held by another program), the words a golfer may be shown; `detail()` is SQLite's
/// code, message and statement, the technical text for the log.
class DatabaseError : public std::runtime_error {
public:
    /// `systemError`: the errno of the system call that failed, when SQLite gave one.
    DatabaseError(int resultCode, std::string message, std::string sql = {}, int systemError = 0);

    int resultCode() const { return resultCode_; }
    /// The primary result code (the low byte of the extended code).
    int primaryResultCode() const { return resultCode_ & 0xff; }
    const std::string& message() const { return message_; }
    const std::string& sql() const { return sql_; }
    /// The errno SQLite saw from the system, 0 when none.
    int systemError() const { return systemError_; }
    /// The disk had no room for the write: full, or the user's quota used up. SQLite says a
    /// quota refused as a plain write error, which only the errno tells apart.
    bool lacksRoom() const;
    /// "SQLite error <code>: <message>", then " - while executing `<statement>`" when there was
    /// one.
    const std::string& detail() const { return detail_; }

    /// The sentence `what()` gives for a result code.
    static std::string sentence(int resultCode);

private:
    int resultCode_;
    std::string message_;
    std::string sql_;
    std::string detail_;
    int systemError_ = 0;
};

} // namespace Persistence
