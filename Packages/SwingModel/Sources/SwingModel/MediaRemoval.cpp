#include "SwingModel/MediaRemoval.h"

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SwingModel::MediaRemoval {

namespace fs = std::filesystem;

namespace {

/// How deep a walk goes: a swing's folder holds a few files, and each level holds one open
/// descriptor.
constexpr int deepest = 64;

/// An open descriptor, closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

/// The folder that holds `path`, reached as the system reaches it, and the name `path` has in
/// it. An empty name for a path that names no entry ("/", "", "dir/..").
struct Place {
    Descriptor folder;
    std::string name;
};

Place placeOf(const fs::path& path)
{
    std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..")
        return {Descriptor(-1), {}};
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    return {Descriptor(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
            std::move(name)};
}

bool statAt(int folder, const std::string& name, struct stat& status)
{
    return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

/// The folder `name` in `folder`, opened without following a link, and only while it is still
/// the one `seen` describes on the same file system as `folder` (`device`).
Descriptor openFolder(int folder, const std::string& name, const struct stat& seen, dev_t device)
{
    if (!S_ISDIR(seen.st_mode) || seen.st_dev != device)
        return Descriptor(-1);
    Descriptor opened(::openat(folder, name.c_str(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!opened || ::fstat(opened.get(), &status) != 0 || status.st_dev != seen.st_dev ||
        status.st_ino != seen.st_ino)
        return Descriptor(-1);
    return opened;
}

/// The names in an open folder, read before anything in it changes.
std::vector<std::string> namesIn(int folder)
{
    std::vector<std::string> names;
    const int copy = ::dup(folder);
    if (copy < 0)
        return names;
    DIR* listing = ::fdopendir(copy);
    if (!listing) {
        ::close(copy);
        return names;
    }
    // The listing starts from the beginning whatever an earlier reading left.
    ::rewinddir(listing);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(listing);
    return names;
}

std::int64_t removeAt(int folder, dev_t device, const std::string& name, int depth);

std::int64_t emptyAt(int folder, dev_t device, int depth)
{
    std::int64_t bytes = 0;
    for (const std::string& name : namesIn(folder))
        bytes += removeAt(folder, device, name, depth);
    return bytes;
}

std::int64_t removeAt(int folder, dev_t device, const std::string& name, int depth)
{
    struct stat seen {};
    if (!statAt(folder, name, seen))
        return 0;
    if (!S_ISDIR(seen.st_mode)) {
        if (::unlinkat(folder, name.c_str(), 0) != 0)
            return 0;
        return S_ISREG(seen.st_mode) ? static_cast<std::int64_t>(seen.st_size) : 0;
    }
    if (depth >= deepest)
        return 0;
    const Descriptor inside = openFolder(folder, name, seen, device);
    if (!inside)
        return 0;
    const std::int64_t bytes = emptyAt(inside.get(), device, depth + 1);
    ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    return bytes;
}

std::int64_t bytesAt(int folder, dev_t device, const std::string& name, int depth)
{
    struct stat seen {};
    if (!statAt(folder, name, seen))
        return 0;
    if (S_ISREG(seen.st_mode))
        return static_cast<std::int64_t>(seen.st_size);
    if (depth >= deepest)
        return 0;
    const Descriptor inside = openFolder(folder, name, seen, device);
    if (!inside)
        return 0;
    std::int64_t bytes = 0;
    for (const std::string& entry : namesIn(inside.get()))
        bytes += bytesAt(inside.get(), device, entry, depth + 1);
    return bytes;
}

dev_t deviceOf(int folder)
{
    struct stat status {};
    return ::fstat(folder, &status) == 0 ? status.st_dev : 0;
}

} // namespace

Kind kindAt(const fs::path& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Kind::none : Kind::unknown;
    if (S_ISDIR(status.st_mode))
        return Kind::folder;
    if (S_ISLNK(status.st_mode))
        return Kind::link;
    return Kind::other;
}

std::int64_t remove(const fs::path& path)
{
    const Place place = placeOf(path);
    if (!place.folder)
        return 0;
    return removeAt(place.folder.get(), deviceOf(place.folder.get()), place.name, 0);
}

std::int64_t empty(const fs::path& path)
{
    const Place place = placeOf(path);
    struct stat seen {};
    if (!place.folder || !statAt(place.folder.get(), place.name, seen))
        return 0;
    const dev_t device = deviceOf(place.folder.get());
    const Descriptor inside = openFolder(place.folder.get(), place.name, seen, device);
    return inside ? emptyAt(inside.get(), device, 1) : 0;
}

std::int64_t fileBytes(const fs::path& path)
{
    const Place place = placeOf(path);
    if (!place.folder)
        return 0;
    return bytesAt(place.folder.get(), deviceOf(place.folder.get()), place.name, 0);
}

bool makeFolder(const fs::path& path)
{
    const Place place = placeOf(path);
    if (!place.folder)
        return false;
    struct stat status {};
    if (::mkdirat(place.folder.get(), place.name.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    return statAt(place.folder.get(), place.name, status) && S_ISDIR(status.st_mode);
}

bool renameFolder(const fs::path& from, const fs::path& to)
{
    if (from.parent_path() != to.parent_path())
        return false;
    const Place place = placeOf(from);
    const std::string target = to.filename().string();
    struct stat seen {};
    if (!place.folder || target.empty() || target == "." || target == ".." ||
        !statAt(place.folder.get(), place.name, seen) || !S_ISDIR(seen.st_mode))
        return false;
    // Never over anything: what stands at `to` is not this folder's to replace.
    const int folder = place.folder.get();
    if (::renameat2(folder, place.name.c_str(), folder, target.c_str(), RENAME_NOREPLACE) != 0) {
        // A file system that cannot promise it is asked only while nothing stands there.
        struct stat there {};
        if ((errno != EINVAL && errno != ENOSYS) || statAt(folder, target, there) ||
            ::renameat(folder, place.name.c_str(), folder, target.c_str()) != 0)
            return false;
    }
    // What was renamed is the folder seen, not a link put in its place meanwhile.
    struct stat moved {};
    return statAt(folder, target, moved) && S_ISDIR(moved.st_mode) && moved.st_dev == seen.st_dev &&
           moved.st_ino == seen.st_ino;
}

} // namespace SwingModel::MediaRemoval
