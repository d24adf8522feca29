#pragma once

// A fresh folder under the system temporary folder for the files one benchmark program makes.

#include <filesystem>
#include <random>
#include <string>

namespace BenchFolder {

inline const std::filesystem::path& folder()
{
    static const std::filesystem::path path = [] {
        std::random_device random;
        auto p =
            std::filesystem::temp_directory_path() / ("zuruveri-bench-" + std::to_string(random()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return path;
}

} // namespace BenchFolder
