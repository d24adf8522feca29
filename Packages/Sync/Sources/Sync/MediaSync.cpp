/*
 * Moves media files in and out of a library folder while keeping every accepted path inside it. A
 * received file passes through beginReceive(), any number of write() calls and finish(): it grows
 * under a hidden temporary name and gets its final name only when its size is the announced one.
 * An error on the way is stored in the Incoming object and thrown by finish(), so the bytes of a
 * failed file can still be taken in and dropped. Both receive() overloads run on these steps, and
 * openForSending() is the reverse direction.
 */
#include "Sync/MediaSync.h"

#include "SwingModel/DeletionTrace.h"
#include "SwingModel/MediaRemoval.h"
#include "SwingModel/Uuid.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace Sync {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throwErrno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// Sole owner of a descriptor, closed at the end of the scope, also when an exception leaves it.
// Copying is deleted because two owners would close the same number twice; -1 means nothing is
// held.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Opens (creating when asked) a folder inside `parent` without following a symbolic link.
int openFolderAt(int parent, const std::string& name, bool create)
{
    // An existing entry is accepted here whatever it is; the open below then fails if it is a link
    // or not a folder.
    if (create && ::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST)
        throwErrno("The folder \"" + name + "\" could not be created");
    int fd = ::openat(parent, name.c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throwErrno("The folder \"" + name + "\" could not be opened");
    return fd;
}

// The library's "Media" folder, opened without following a link.
int openMedia(const fs::path& root, bool create)
{
    // The root itself may be reached through a symbolic link; the rule against following links
    // starts with the folders below it.
    Fd rootFd(::open(root.c_str(), O_DIRECTORY | O_CLOEXEC));
    if (rootFd.get() < 0)
        throwErrno("The library folder could not be opened");
    return openFolderAt(rootFd.get(), "Media", create);
}

// The media folder "Media/<id>" of a library, opened without following links below the root.
int openMediaFolder(const fs::path& root, const std::string& folder)
{
    // The parent may close on return, since the descriptor of the inner folder stays valid without
    // it. The caller owns that descriptor.
    Fd media(openMedia(root, false));
    return openFolderAt(media.get(), folder, false);
}

void writeAll(int fd, const std::uint8_t* data, std::size_t size)
{
    // One call may write fewer bytes than asked, so the loop moves on by what was taken and
    // repeats the call when a signal interrupted it.
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throwErrno("The file could not be written");
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

} // namespace

MediaSync::TransferError MediaSync::TransferError::pathEscapesLibrary(const std::string& path)
{
    return TransferError(Case::pathEscapesLibrary, path, 0, 0,
                         "The path \"" + path + "\" is not a media file of the library.");
}

MediaSync::TransferError MediaSync::TransferError::sourceMissing(const std::string& path)
{
    return TransferError(Case::sourceMissing, path, 0, 0, "The file \"" + path + "\" is missing.");
}

MediaSync::TransferError MediaSync::TransferError::truncated(const std::string& path,
                                                             std::int64_t expected,
                                                             std::int64_t got)
{
    return TransferError(Case::truncated, path, expected, got,
                         "The file \"" + path + "\" arrived with " + std::to_string(got) +
                             " of its " + std::to_string(expected) + " bytes.");
}

MediaSync::Outgoing::~Outgoing()
{
    if (fd >= 0)
        ::close(fd);
}

MediaSync::MediaSync(fs::path libraryRoot) : root_(std::move(libraryRoot)) {}

// Splits a path of the form "Media/<upper-case UUID>/<name>" into folder and name, or returns
// nothing. "Media/clip.mov" fails for want of a second slash, and with one folder too many the
// extra slash stays in the name, where the character check refuses it. That check passes a length
// of 3 so that the zero byte counts as one of the characters.
std::optional<MediaSync::MediaPath> MediaSync::mediaPath(const std::string& path)
{
    constexpr std::string_view prefix = "Media/";
    if (!path.starts_with(prefix))
        return std::nullopt;
    auto rest = std::string_view(path).substr(prefix.size());
    auto slash = rest.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    std::string folder(rest.substr(0, slash));
    std::string name(rest.substr(slash + 1));
    // A plain name, never a hidden one: files being received are hidden.
    if (!SwingModel::Uuid::isUpperCaseText(folder) || name.empty() || name.size() > 255 ||
        name.front() == '.' ||
        name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
        return std::nullopt;
    return MediaPath{std::move(folder), std::move(name)};
}

// Turns a library path into a full one and throws if it leaves the library. Below the root this
// works on the text alone, so the file need not exist.
fs::path MediaSync::resolve(const std::string& path) const
{
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos)
        throw TransferError::pathEscapesLibrary(path);
    std::error_code ec;
    fs::path base = fs::weakly_canonical(root_, ec);
    if (ec)
        base = root_;
    base = base.lexically_normal();
    // A root given as "/lib/" has an empty last component and is cut to "/lib"; the file system
    // root stays as it is.
    if (base.has_filename() == false && base != base.root_path())
        base = base.parent_path();
    fs::path target = (base / path).lexically_normal();
    // Compared component by component, so "/lib" never contains "/library".
    fs::path relative = target.lexically_relative(base);
    // With the base "/lib", the path "Media/../../x" normalises to "/x", which is "../x" relative
    // to the base and is refused. A path that leads back to the base itself is refused as well.
    if (relative.empty() || relative == "." || *relative.begin() == "..")
        throw TransferError::pathEscapesLibrary(path);
    return target;
}

std::vector<std::string>
MediaSync::missing(const std::vector<SwingModel::SwingRecord>& swings) const
{
    // The set asks for a path shared by several swings only once and returns the paths sorted.
    std::set<std::string> paths;
    for (const auto& swing : swings)
        if (!swing.deletedAt && !swing.proxyPath.empty() && !hasMedia(swing) &&
            !isBeingDeleted(swing))
            paths.insert(swing.proxyPath);
    return {paths.begin(), paths.end()};
}

bool MediaSync::hasMedia(const SwingModel::SwingRecord& swing) const
{
    // An empty path or one that leaves the library counts as having no media, and the error code
    // keeps a failed lookup from throwing.
    try {
        std::error_code ec;
        return fs::exists(resolve(swing.proxyPath), ec);
    } catch (const TransferError&) {
        return false;
    }
}

bool MediaSync::isBeingDeleted(const SwingModel::SwingRecord& swing) const
{
    // The id becomes part of a folder name below, so anything but a plain UUID text is turned away
    // first; the session id gets the same check.
    if (!SwingModel::Uuid::isUpperCaseText(swing.id))
        return false;
    // Traced alone, or with the session the golfer deleted it with.
    const auto traced = [&](const std::string& sessionID) {
        return SwingModel::MediaRemoval::kindAt(
                   root_ / "Media" / SwingModel::DeletionTrace::folderName(swing.id, sessionID)) ==
               SwingModel::MediaRemoval::Kind::folder;
    };
    return traced({}) ||
           (SwingModel::Uuid::isUpperCaseText(swing.sessionID) && traced(swing.sessionID));
}

MediaSync::Incoming::~Incoming()
{
    abandon();
    if (folder_ >= 0)
        ::close(folder_);
    if (media_ >= 0)
        ::close(media_);
}

// Undoes an unfinished reception. The temporary file goes before the folder, because only an empty
// folder can be removed. Names and the file descriptor are cleared on the way, so a second call,
// such as the destructor's after a failed write, finds nothing left to do. The two folder
// descriptors stay open for the destructor.
void MediaSync::Incoming::abandon()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!finished_ && folder_ >= 0 && !temporaryName_.empty())
        ::unlinkat(folder_, temporaryName_.c_str(), 0);
    temporaryName_.clear();
    if (!finished_ && media_ >= 0 && !createdFolder_.empty())
        ::unlinkat(media_, createdFolder_.c_str(), AT_REMOVEDIR); // only while empty
    createdFolder_.clear();
}

void MediaSync::Incoming::write(ByteView bytes)
{
    // Counted even after a failure, when the bytes themselves are dropped.
    written_ += bytes.size();
    if (fd_ < 0 || failure_)
        return;
    try {
        writeAll(fd_, bytes.data(), bytes.size());
    } catch (...) {
        failure_ = std::current_exception();
        abandon();
    }
}

// Path and file errors are not thrown here but kept in the returned object, which then ignores the
// bytes written to it until finish() reports the cause.
std::shared_ptr<MediaSync::Incoming> MediaSync::beginReceive(const std::string& path,
                                                             std::uint64_t size) const
{
    std::shared_ptr<Incoming> incoming(new Incoming(path, size));
    try {
        auto parts = mediaPath(path);
        if (!parts)
            throw TransferError::pathEscapesLibrary(path);
        resolve(path);
        incoming->media_ = openMedia(root_, true);
        // The folder is remembered only when this call made it, so abandon() leaves alone one that
        // was there before.
        if (::mkdirat(incoming->media_, parts->folder.c_str(), 0755) == 0)
            incoming->createdFolder_ = parts->folder;
        else if (errno != EEXIST)
            throwErrno("The folder \"" + parts->folder + "\" could not be created");
        incoming->folder_ = openFolderAt(incoming->media_, parts->folder, false);
        incoming->finalName_ = parts->name;
        incoming->temporaryName_ = ".incoming-" + SwingModel::Uuid::random();
        incoming->fd_ = ::openat(incoming->folder_, incoming->temporaryName_.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (incoming->fd_ < 0) {
            // No file was created under this name, so abandon() must not try to unlink it.
            incoming->temporaryName_.clear();
            throwErrno("The file could not be created");
        }
    } catch (...) {
        incoming->failure_ = std::current_exception();
        incoming->abandon();
    }
    return incoming;
}

std::int64_t MediaSync::finish(Incoming& incoming)
{
    if (incoming.failure_)
        std::rethrow_exception(incoming.failure_);
    struct stat info {};
    // The data is flushed before the rename, so that the final name is not given to contents still
    // waiting to reach the disk.
    std::int64_t got = (::fdatasync(incoming.fd_) == 0 && ::fstat(incoming.fd_, &info) == 0)
                           ? static_cast<std::int64_t>(info.st_size)
                           : 0;
    const auto expected = static_cast<std::int64_t>(incoming.expected_);
    // Both the size on disk and the count of bytes handed in must match. If 10 bytes were
    // announced and 7 came, the temporary file is removed and the error carries 10 and 7.
    if (got != expected || incoming.written_ != incoming.expected_) {
        incoming.abandon();
        throw TransferError::truncated(incoming.path_, expected, got);
    }
    // A rename inside the folder replaces whatever has the final name, a link included, and
    // never writes through it.
    if (::renameat(incoming.folder_, incoming.temporaryName_.c_str(), incoming.folder_,
                   incoming.finalName_.c_str()) != 0) {
        // Closing and unlinking in abandon() can overwrite errno, which the message below needs.
        int error = errno;
        incoming.abandon();
        errno = error;
        throwErrno("The file could not be moved into place");
    }
    // From here on the destructor keeps the file and its folder; before the rename it would remove
    // them.
    incoming.finished_ = true;
    ::close(incoming.fd_);
    incoming.fd_ = -1;
    return got;
}

std::int64_t MediaSync::receive(ByteView bytes, const std::string& path) const
{
    auto incoming = beginReceive(path, bytes.size());
    incoming->write(bytes);
    return finish(*incoming);
}

// Copies the files in the order given and throws at the first that fails. Files finished before it
// stay in place, though the caller then gets no list of them.
MediaSync::Received MediaSync::receive(const std::vector<std::string>& paths,
                                       const fs::path& otherRoot) const
{
    MediaSync other(otherRoot);
    Received received;
    std::vector<std::uint8_t> buffer(1 << 20);
    for (const auto& path : paths) {
        const fs::path source = other.resolve(path);
        std::error_code ec;
        if (!fs::is_regular_file(source, ec))
            throw TransferError::sourceMissing(path);
        Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat info {};
        if (in.get() < 0 || ::fstat(in.get(), &info) != 0)
            throwErrno("\"" + path + "\" could not be read");
        // The size is the one at opening; a source that grows or shrinks during the copy no longer
        // matches it, and finish() refuses the result.
        auto incoming = beginReceive(path, static_cast<std::uint64_t>(info.st_size));
        for (;;) {
            ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throwErrno("\"" + path + "\" could not be read");
            if (n == 0)
                break;
            incoming->write(ByteView(buffer.data(), static_cast<std::size_t>(n)));
        }
        received.bytes += finish(*incoming);
        received.paths.push_back(path);
    }
    return received;
}

// Returns nothing for any path that cannot be opened as a regular file inside the library,
// whatever the reason, so the caller has one case to handle.
std::optional<MediaSync::Outgoing> MediaSync::openForSending(const std::string& path) const
{
    auto parts = mediaPath(path);
    if (!parts)
        return std::nullopt;
    try {
        resolve(path);
        Outgoing out;
        // Taken before the file is opened and handed out with the descriptor, so the hold lasts as
        // long as the result does.
        out.hold = SwingModel::MediaHolds::shared().hold(root_ / path);
        Fd folder(openMediaFolder(root_, parts->folder));
        out.fd = ::openat(folder.get(), parts->name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat info {};
        // The early return also closes a descriptor already opened, through the destructor of the
        // result.
        if (out.fd < 0 || ::fstat(out.fd, &info) != 0 || !S_ISREG(info.st_mode))
            return std::nullopt;
        out.size = static_cast<std::uint64_t>(info.st_size);
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace Sync
