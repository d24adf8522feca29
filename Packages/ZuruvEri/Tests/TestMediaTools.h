#pragma once

// Small helpers for tests that make their media with the ffmpeg command-line tool.

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace ZuruvEriTest {

/// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("zuruveri-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

/// Runs ffmpeg quietly with the given arguments (a shell-quoted string); true on success.
inline bool ffmpeg(const std::string& arguments)
{
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -threads 2 " + arguments;
    return std::system(command.c_str()) == 0;
}

/// Single-quotes a path for the shell.
inline std::string shellQuoted(const std::filesystem::path& path)
{
    std::string out = "'";
    for (char c : path.string()) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

} // namespace ZuruvEriTest
