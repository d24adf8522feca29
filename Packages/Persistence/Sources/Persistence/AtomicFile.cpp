/*
 * Writes, syncs, closes and renames in that order, passing each result through `step`, which keeps
 * the first error for the caller.
 */
#include "Persistence/AtomicFile.h"

#include "SwingModel/Uuid.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace Persistence {

bool writeAtomically(const std::filesystem::path& file, std::string_view data, mode_t mode)
{
    std::string hidden = ".";
    hidden += file.filename().string();
    hidden += ".tmp-";
    hidden += SwingModel::Uuid::random();
    // The same directory means the same file system, which `rename` needs to replace the file in
    // one go.
    const auto temporary = file.parent_path() / hidden;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    // The first refusal is the one to tell: what follows a failed write fails for its sake.
    int refused = 0;
    const auto step = [&refused](bool done) {
        if (!done && refused == 0)
            refused = errno != 0 ? errno : EIO;
        return done;
    };
    bool ok = true;
    for (std::size_t written = 0; ok && written < data.size();) {
        // A write of 0 bytes sets no error; clearing `errno` makes `step` report EIO, not a stale
        // value.
        errno = 0;
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        ok = step(n > 0);
        if (ok)
            written += static_cast<std::size_t>(n);
    }
    ok = step(::fsync(fd) == 0) && ok;
    // `step` stands left of `&&`, so the descriptor is closed even after a failure.
    ok = step(::close(fd) == 0) && ok;
    if (ok)
        ok = step(std::rename(temporary.c_str(), file.c_str()) == 0);
    if (!ok) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        errno = refused;
    }
    return ok;
}

} // namespace Persistence
