#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace SwingModel {

/// Who reads the library's media now. Every reader of a file or folder under "Media" holds it
/// while it reads (an open movie, a library export walking the whole folder, a file sent to a
/// phone), and a deletion removes a swing's media only once nothing holds it, nor anything in
/// it, nor a folder around it: a file waits for whoever holds it, not for the readers the
/// deletion happens to know. A folder a reader finds files in by their names is not moved
/// either (a full disk's deletion traces it by a new folder instead). A path counts for what it
/// names as written: made absolute from the working folder and lexically normal, without a last
/// separator, a link never followed, so holders and removers name the media by the library's own
/// root. An empty path names nothing: held, it holds nothing; removed, it waits for nobody.
/// Safe from any thread; never waits.
class MediaHolds {
public:
    /// The one registry of the process.
    static MediaHolds& shared();

    /// A path held until this goes or `release()`. Move-only.
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { release(); }

        bool holds() const { return holds_ != nullptr; }
        /// Lets go; whoever waited for the path alone goes on, on this thread.
        void release();

    private:
        friend class MediaHolds;
        Hold(MediaHolds* holds, std::uint64_t id) : holds_(holds), id_(id) {}
        MediaHolds* holds_ = nullptr;
        std::uint64_t id_ = 0;
    };

    /// How a holder reads what it holds.
    enum class Reading {
        /// It opens what it holds at once and reads the open file: a rename does not disturb it,
        /// only a removal takes the room it reads.
        openFile,
        /// It finds files in what it holds by their names as it goes (an export walking the media
        /// folder): they must stay where they are.
        byName,
    };

    /// Holds `path`, a file or a folder with everything in it.
    [[nodiscard]] Hold hold(const std::filesystem::path& path, Reading reading = Reading::openFile);

    /// Whether something holds one of `paths`, something in it or a folder around it; with
    /// `reading`, only a holder that reads so counts, and for `Reading::byName` also whoever holds
    /// the path itself or a folder around it: it reaches what is there through its names.
    bool isHeld(const std::vector<std::filesystem::path>& paths,
                std::optional<Reading> reading = std::nullopt) const;

    /// Calls `then` once nothing holds any of `paths` (see `isHeld`): at once on this thread
    /// when nothing does, else on the thread that lets go of the last such hold. A hold taken
    /// meanwhile is waited for too.
    void whenLetGo(const std::vector<std::filesystem::path>& paths, std::function<void()> then);

    MediaHolds() = default; // tests may make their own; the application uses shared()
    MediaHolds(const MediaHolds&) = delete;
    MediaHolds& operator=(const MediaHolds&) = delete;

private:
    struct Waiter {
        std::vector<std::filesystem::path> paths;
        std::function<void()> then;
    };
    struct Held {
        std::filesystem::path path;
        Reading reading;
    };
    bool heldLocked(const std::vector<std::filesystem::path>& paths,
                    std::optional<Reading> reading = std::nullopt) const;
    void let(std::uint64_t id);

    mutable std::mutex mutex_;
    std::uint64_t lastID_ = 0;
    std::map<std::uint64_t, Held> held_;
    std::list<Waiter> waiters_;
};

} // namespace SwingModel
