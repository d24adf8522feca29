#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <vector>

namespace SwingModel {

/// Who reads the library's media now. Every reader of a file or folder under "Media" holds it
/// while it reads (an open movie, a library export walking the whole folder, a file sent to a
/// phone), and a deletion removes a swing's media only once nothing holds it, nor anything in
/// it, nor a folder around it: a file waits for whoever holds it, not for the readers the
/// deletion happens to know. Paths are compared as written, made absolute and normal, so
/// holders and removers name the media by the library's own root. Safe from any thread; never
/// waits.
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

    /// Holds `path`, a file or a folder with everything in it.
    [[nodiscard]] Hold hold(const std::filesystem::path& path);

    /// Whether something holds one of `paths`, something in it or a folder around it.
    bool isHeld(const std::vector<std::filesystem::path>& paths) const;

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
    bool heldLocked(const std::vector<std::filesystem::path>& paths) const;
    void let(std::uint64_t id);

    mutable std::mutex mutex_;
    std::uint64_t lastID_ = 0;
    std::map<std::uint64_t, std::filesystem::path> held_;
    std::list<Waiter> waiters_;
};

} // namespace SwingModel
