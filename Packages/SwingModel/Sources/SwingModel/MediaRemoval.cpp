#include "SwingModel/MediaRemoval.h"

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

/// What a walk sees of an entry, without following it: what it is and where it lies. A folder
/// another file system or a bind mount covers lies on another mount, whatever its device.
struct Seen {
    mode_t mode = 0;
    std::int64_t size = 0;
    dev_t device = 0;
    ino_t inode = 0;
    /// The mount it lies on; 0 where the system does not say (the device then tells alone).
    std::uint64_t mount = 0;
};

/// The mount identifier `statx` fills in beside its basic fields; 0 where the system gives none.
std::uint64_t mountOf(const struct statx& status)
{
    return (status.stx_mask & STATX_MNT_ID) ? status.stx_mnt_id : 0;
}

bool seeAt(int folder, const char* name, int flags, Seen& seen)
{
    struct statx status {};
    if (::statx(folder, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MNT_ID, &status) != 0)
        return false;
    seen.mode = status.stx_mode;
    seen.size = static_cast<std::int64_t>(status.stx_size);
    seen.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    seen.inode = status.stx_ino;
    seen.mount = mountOf(status);
    return true;
}

bool statAt(int folder, const std::string& name, Seen& seen)
{
    return seeAt(folder, name.c_str(), 0, seen);
}

/// The mount and file system a walk stays on: those of the folder it starts from.
struct Ground {
    dev_t device = 0;
    std::uint64_t mount = 0;
    /// Whether `seen` lies on them: a mount point, of another file system or bound from
    /// elsewhere on the same one, does not.
    bool holds(const Seen& seen) const
    {
        return seen.device == device && (mount == 0 || seen.mount == 0 || seen.mount == mount);
    }
};

/// The folder `name` in `folder`, opened without following a link, and only while it is still
/// the one `seen` describes, on the ground of the walk.
Descriptor openFolder(int folder, const std::string& name, const Seen& seen, const Ground& ground)
{
    if (!S_ISDIR(seen.mode) || !ground.holds(seen))
        return Descriptor(-1);
    Descriptor opened(::openat(folder, name.c_str(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    Seen status;
    if (!opened || !seeAt(opened.get(), "", AT_EMPTY_PATH, status) ||
        status.device != seen.device || status.inode != seen.inode || !ground.holds(status))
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

std::int64_t removeAt(int folder, const Ground& ground, const std::string& name, int depth);

std::int64_t emptyAt(int folder, const Ground& ground, int depth)
{
    std::int64_t bytes = 0;
    for (const std::string& name : namesIn(folder))
        bytes += removeAt(folder, ground, name, depth);
    return bytes;
}

std::int64_t removeAt(int folder, const Ground& ground, const std::string& name, int depth)
{
    Seen seen;
    // Whatever is mounted here, a folder or a single file, is left as it is.
    if (!statAt(folder, name, seen) || !ground.holds(seen))
        return 0;
    if (!S_ISDIR(seen.mode)) {
        if (::unlinkat(folder, name.c_str(), 0) != 0)
            return 0;
        return S_ISREG(seen.mode) ? seen.size : 0;
    }
    if (depth >= deepest)
        return 0;
    const Descriptor inside = openFolder(folder, name, seen, ground);
    if (!inside)
        return 0;
    const std::int64_t bytes = emptyAt(inside.get(), ground, depth + 1);
    ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    return bytes;
}

std::int64_t bytesAt(int folder, const Ground& ground, const std::string& name, int depth)
{
    Seen seen;
    if (!statAt(folder, name, seen) || !ground.holds(seen))
        return 0;
    if (S_ISREG(seen.mode))
        return seen.size;
    if (depth >= deepest)
        return 0;
    const Descriptor inside = openFolder(folder, name, seen, ground);
    if (!inside)
        return 0;
    std::int64_t bytes = 0;
    for (const std::string& entry : namesIn(inside.get()))
        bytes += bytesAt(inside.get(), ground, entry, depth + 1);
    return bytes;
}

Ground groundOf(int folder)
{
    Seen seen;
    if (!seeAt(folder, "", AT_EMPTY_PATH, seen))
        return {};
    return {seen.device, seen.mount};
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
    return removeAt(place.folder.get(), groundOf(place.folder.get()), place.name, 0);
}

std::int64_t empty(const fs::path& path)
{
    const Place place = placeOf(path);
    Seen seen;
    if (!place.folder || !statAt(place.folder.get(), place.name, seen))
        return 0;
    const Ground ground = groundOf(place.folder.get());
    const Descriptor inside = openFolder(place.folder.get(), place.name, seen, ground);
    return inside ? emptyAt(inside.get(), ground, 1) : 0;
}

std::int64_t fileBytes(const fs::path& path)
{
    const Place place = placeOf(path);
    if (!place.folder)
        return 0;
    return bytesAt(place.folder.get(), groundOf(place.folder.get()), place.name, 0);
}

bool makeFolder(const fs::path& path)
{
    const Place place = placeOf(path);
    if (!place.folder)
        return false;
    Seen status;
    if (::mkdirat(place.folder.get(), place.name.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    return statAt(place.folder.get(), place.name, status) && S_ISDIR(status.mode);
}

bool renameFolder(const fs::path& from, const fs::path& to)
{
    if (from.parent_path() != to.parent_path())
        return false;
    const Place place = placeOf(from);
    const std::string target = to.filename().string();
    Seen seen;
    if (!place.folder || target.empty() || target == "." || target == ".." ||
        !statAt(place.folder.get(), place.name, seen) || !S_ISDIR(seen.mode))
        return false;
    // Never over anything: what stands at `to` is not this folder's to replace.
    const int folder = place.folder.get();
    if (::renameat2(folder, place.name.c_str(), folder, target.c_str(), RENAME_NOREPLACE) != 0) {
        // A file system that cannot promise it is asked only while nothing stands there.
        Seen there;
        if ((errno != EINVAL && errno != ENOSYS) || statAt(folder, target, there) ||
            ::renameat(folder, place.name.c_str(), folder, target.c_str()) != 0)
            return false;
    }
    // What was renamed is the folder seen, not a link put in its place meanwhile.
    Seen moved;
    return statAt(folder, target, moved) && S_ISDIR(moved.mode) && moved.device == seen.device &&
           moved.inode == seen.inode;
}

} // namespace SwingModel::MediaRemoval
