#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace Persistence {

/// Writes `data` beside `file` under a temporary name, flushes it to disk and renames it over
/// `file`, so a crash or a failure leaves the old file or the new one, never half of one. The
/// temporary file is removed on failure. Returns whether `file` now holds `data`; when not,
/// `errno` says why. `mode` is the new file's permission bits (before the umask).
bool writeAtomically(const std::filesystem::path& file, std::string_view data, mode_t mode = 0644);

} // namespace Persistence
