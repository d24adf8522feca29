#pragma once

#include <filesystem>
#include <vector>

namespace App {

/// Opens the file manager with `items` selected (the freedesktop FileManager1 call on the
/// session bus); without one, opens the folder of the first item with `xdg-open`. Does not wait
/// for the file manager.
void showInFileManager(const std::vector<std::filesystem::path>& items);

/// Shows one file selected in the file manager.
void revealInFileManager(const std::filesystem::path& file);

/// Moves a file or folder to the user's trash (the freedesktop trash), so it can be put back;
/// whether it went.
bool moveToTrash(const std::filesystem::path& item);

} // namespace App
