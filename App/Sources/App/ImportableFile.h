#pragma once

#include <QUrl>

#include <filesystem>
#include <optional>

namespace App {

/// The file a chosen or dropped URL names, when it is one the import may read: a local file
/// that is a regular file (links followed). Remote URLs, folders, devices and missing files
/// give nothing.
std::optional<std::filesystem::path> importableFile(const QUrl& url);

} // namespace App
