#pragma once

// A private folder for targets whose code under test reads files: created once per process and
// removed at exit.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace Fuzz {

inline const std::filesystem::path& folder()
{
    static const std::filesystem::path path = [] {
        std::string name =
            (std::filesystem::temp_directory_path() / "velloran-fuzz-XXXXXX").string();
        if (!mkdtemp(name.data()))
            std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder(), ignored);
        });
        return std::filesystem::path(name);
    }();
    return path;
}

inline std::filesystem::path write(const std::string& name, const std::uint8_t* data,
                                   std::size_t size)
{
    const auto path = folder() / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

} // namespace Fuzz
