#pragma once

#include "SwingModel/MediaHolds.h"
#include "SwingModel/Records.h"
#include "Sync/SyncFraming.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Sync {

/// The file side of a sync over one library folder: which proxies are missing, where a path from
/// a peer may point, and writing received files into place. A file is written under a temporary
/// name in its own folder and renamed over its final name only once complete and of the
/// announced size. Writes and served reads take only "Media/<UUID>/<file name>" and never pass
/// through a symbolic link, so no peer can reach the database, its side files or anything
/// outside the media folders.
class MediaSync {
public:
    class TransferError : public std::runtime_error {
    public:
        enum class Case { pathEscapesLibrary, sourceMissing, truncated };
        static TransferError pathEscapesLibrary(const std::string& path);
        static TransferError sourceMissing(const std::string& path);
        static TransferError truncated(const std::string& path, std::int64_t expected,
                                       std::int64_t got);

        Case kind() const { return case_; }
        const std::string& path() const { return path_; }
        std::int64_t expected() const { return expected_; }
        std::int64_t got() const { return got_; }
        bool operator==(const TransferError& o) const
        {
            return case_ == o.case_ && path_ == o.path_ && expected_ == o.expected_ &&
                   got_ == o.got_;
        }

    private:
        TransferError(Case c, std::string path, std::int64_t expected, std::int64_t got,
                      const std::string& what)
            : std::runtime_error(what), case_(c), path_(std::move(path)), expected_(expected),
              got_(got)
        {
        }
        Case case_;
        std::string path_;
        std::int64_t expected_;
        std::int64_t got_;
    };

    struct Received {
        std::vector<std::string> paths;
        std::int64_t bytes = 0;
        bool operator==(const Received&) const = default;
    };

    /// A file being received: a media sink writing to a temporary file beside its final place.
    /// A sink that could not be opened, or whose write failed, keeps the stream in step and
    /// reports its failure at `finish`.
    class Incoming;

    /// An open media file to serve, with its size, held (`SwingModel::MediaHolds`) until it
    /// goes: a deletion of its swing waits for the sending.
    struct Outgoing {
        int fd = -1;
        std::uint64_t size = 0;
        SwingModel::MediaHolds::Hold hold;
        Outgoing() = default;
        Outgoing(Outgoing&& o) noexcept
            : fd(std::exchange(o.fd, -1)), size(o.size), hold(std::move(o.hold))
        {
        }
        Outgoing& operator=(Outgoing&&) = delete;
        ~Outgoing();
    };

    explicit MediaSync(std::filesystem::path libraryRoot);

    const std::filesystem::path& root() const { return root_; }

    /// The absolute location a library-relative path names inside the root (symbolic links of
    /// the root resolved, "." and ".." applied); throws `pathEscapesLibrary` for an empty or
    /// absolute path or one that leaves the root or names the root itself.
    std::filesystem::path resolve(const std::string& path) const;
    /// The sorted, distinct proxy paths of the living swings that are not present here (a path
    /// that does not resolve counts as not present), but for swings deleted here whose rows do
    /// not say so yet (`isBeingDeleted`).
    std::vector<std::string> missing(const std::vector<SwingModel::SwingRecord>& swings) const;
    bool hasMedia(const SwingModel::SwingRecord& swing) const;
    /// The golfer deleted the swing here and its row waits to be marked so: its media folder
    /// is the deletion's trace (`SwingModel::DeletionTrace`), and no video is wanted for it.
    bool isBeingDeleted(const SwingModel::SwingRecord& swing) const;

    /// Writes one file into place; returns its size.
    std::int64_t receive(ByteView bytes, const std::string& path) const;
    /// Copies each path from another library folder, stopping at the first failure.
    Received receive(const std::vector<std::string>& paths,
                     const std::filesystem::path& otherRoot) const;

    /// Starts receiving a file of `size` bytes at `path`; never throws (see `Incoming`).
    std::shared_ptr<Incoming> beginReceive(const std::string& path, std::uint64_t size) const;
    /// Checks the received size and moves the file into place; returns its size. Throws the
    /// sink's failure, `truncated`, or the file system's error.
    static std::int64_t finish(Incoming& incoming);

    /// Opens a media file to serve; nothing when the path is not a media file of this library
    /// or cannot be read.
    std::optional<Outgoing> openForSending(const std::string& path) const;

    /// "Media/<UUID>/<file name>" split into the folder name and the file name.
    struct MediaPath {
        std::string folder;
        std::string name;
    };
    static std::optional<MediaPath> mediaPath(const std::string& path);

private:
    std::filesystem::path root_;
};

class MediaSync::Incoming final : public MediaSink {
public:
    ~Incoming() override;
    void write(ByteView bytes) override;
    const std::string& path() const { return path_; }

private:
    friend class MediaSync;
    Incoming(std::string path, std::uint64_t expected) : path_(std::move(path)), expected_(expected)
    {
    }
    void abandon();

    std::string path_;
    std::uint64_t expected_;
    std::uint64_t written_ = 0;
    int folder_ = -1;
    int fd_ = -1;
    // "Media", and the swing's folder's name when this receive created it: removed again if
    // the file never arrives.
    int media_ = -1;
    std::string createdFolder_;
    std::string temporaryName_;
    std::string finalName_;
    std::exception_ptr failure_;
    bool finished_ = false;
};

} // namespace Sync
