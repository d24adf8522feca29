#pragma once

#include <cstdint>
#include <filesystem>

namespace App {

/// Sizes of what a folder holds, counting its regular files at any depth and never following a
/// link. Unreadable entries count as nothing; a folder that cannot be walked gives 0.
struct FolderSize {
    /// The space the files take on disk (allocated blocks).
    static std::int64_t allocatedBytes(const std::filesystem::path& folder);
};

} // namespace App
