#pragma once

#include <QImage>

#include <filesystem>

namespace ReviewUI {

/// The primary picture of a HEIF/HEIC file (Qt cannot read the format here), or a null image
/// when the file is missing, damaged or no picture. Safe from any thread.
QImage readHeifImage(const std::filesystem::path& file);

} // namespace ReviewUI
