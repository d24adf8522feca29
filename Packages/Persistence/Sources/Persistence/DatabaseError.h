#pragma once

#include <stdexcept>
#include <string>

namespace Persistence {

/// A failure reported by SQLite: its result code (extended where SQLite gives one), its own
/// message, and the statement that failed when there was one.
class DatabaseError : public std::runtime_error {
public:
    DatabaseError(int resultCode, std::string message, std::string sql = {});

    int resultCode() const { return resultCode_; }
    /// The primary result code (the low byte of the extended code).
    int primaryResultCode() const { return resultCode_ & 0xff; }
    const std::string& message() const { return message_; }
    const std::string& sql() const { return sql_; }

private:
    int resultCode_;
    std::string message_;
    std::string sql_;
};

} // namespace Persistence
