#pragma once

#include <QString>

#include <cstdint>

namespace ReviewUI {

/// A size on disk as people read it in a file manager: decimal units ("bytes", "KB", "MB",
/// "GB", "TB"), one decimal from megabytes up, "Zero KB" for nothing. Never follows the locale.
QString fileSizeText(std::int64_t bytes);

} // namespace ReviewUI
