#include "Persistence/DatabaseError.h"

namespace Persistence {

namespace {
std::string describe(int code, const std::string& message, const std::string& sql)
{
    std::string text = "SQLite error " + std::to_string(code) + ": " + message;
    if (!sql.empty())
        text += " - while executing `" + sql + "`";
    return text;
}
} // namespace

DatabaseError::DatabaseError(int resultCode, std::string message, std::string sql)
    : std::runtime_error(describe(resultCode, message, sql)), resultCode_(resultCode),
      message_(std::move(message)), sql_(std::move(sql))
{
}

} // namespace Persistence
