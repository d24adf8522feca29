#pragma once

#include <filesystem>

namespace App {

/// Opens the folder that holds `file` in the desktop's file manager (`xdg-open`), without
/// waiting for it.
void revealInFileManager(const std::filesystem::path& file);

} // namespace App
