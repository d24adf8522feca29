#pragma once

#include <filesystem>
#include <vector>

namespace App {

/// What the shell asks of the desktop session.
namespace Desktop {

/// Opens the file manager with `items` selected (the freedesktop FileManager1 call on the
/// session bus); without one, opens the folder of the first item with `xdg-open`.
void showInFileManager(const std::vector<std::filesystem::path>& items);

/// Moves a file or folder to the user's trash (the freedesktop trash), so it can be put back;
/// whether it went.
bool moveToTrash(const std::filesystem::path& item);

} // namespace Desktop

} // namespace App
