#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

/// Files and folders as tests make and judge them, links never followed.
namespace FileTree {

inline std::string bytesOf(const std::filesystem::path& file)
{
    std::stringstream bytes;
    bytes << std::ifstream(file, std::ios::binary).rdbuf();
    return bytes.str();
}

/// Writes a file, making the folders it lies in.
inline void writeFile(const std::filesystem::path& file, const std::string& bytes)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

/// Everything under a folder as it stands, nothing followed: each entry's path and what it is
/// (a folder, a link and where it leads, or a file's bytes).
inline std::map<std::string, std::string> tree(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).string();
        const auto status = entry.symlink_status();
        if (fs::is_symlink(status))
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (fs::is_directory(status))
            entries[name] = "folder";
        else
            entries[name] = bytesOf(entry.path());
    }
    return entries;
}

} // namespace FileTree
