#pragma once

#include <exception>
#include <string>

namespace App {

/// What a failure says to the golfer: its `what()`, a sentence. A database failure's technical
/// text (SQLite's code, message and statement) goes to the log instead, where whoever looks
/// into a refused write finds it.
std::string failureText(const std::exception& error);

} // namespace App
