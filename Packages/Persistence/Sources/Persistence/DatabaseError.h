#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

struct sqlite3;

namespace Persistence {

/// A failure reported by SQLite: its result code (extended where SQLite gives one), its own
/// message, and the statement that failed when there was one. `what()` says in one sentence
/// what the failure means for the library (the disk is full, the library is read-only,
/// damaged or held by another program), the words a golfer may be shown; `detail()` is SQLite's
/// code, message and statement, the technical text for the log. A refusal of the disk (full,
/// read-only, not allowed) is told apart by the system's error number behind it, as every other
/// writer tells it (`SwingModel::DiskRefusal`).
class DatabaseError : public std::runtime_error {
public:
    /// `systemError`: the system's error number (errno) behind the failure, 0 when none is
    /// known.
    DatabaseError(int resultCode, std::string message, std::string sql = {}, int systemError = 0);

    int resultCode() const { return resultCode_; }
    /// The primary result code (the low byte of the extended code).
    int primaryResultCode() const { return resultCode_ & 0xff; }
    const std::string& message() const { return message_; }
    const std::string& sql() const { return sql_; }
    int systemError() const { return systemError_; }
    /// The disk had no room for the write: full, or the user's quota used up. SQLite says a
    /// quota refused as a plain write error, which only the errno tells apart.
    bool lacksRoom() const;
    /// "SQLite error <code>: <message>", then " - while executing `<statement>`" when there was
    /// one.
    const std::string& detail() const { return detail_; }

    /// The sentence `what()` gives for a result code and the system's error number behind it.
    static std::string sentence(int resultCode, int systemError = 0);
    /// The system's error number behind the failure with `resultCode` that `db` has just
    /// reported, when it is a refusal of the disk; 0 otherwise. A database whose disk is
    /// mounted read-only (the database's file or, before it is opened, `file`) reads as EROFS
    /// whatever SQLite last asked the system.
    static int systemErrorOf(sqlite3* db, int resultCode, const std::filesystem::path& file = {});

private:
    int resultCode_;
    int systemError_;
    std::string message_;
    std::string sql_;
    std::string detail_;
};

} // namespace Persistence
