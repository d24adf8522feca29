#include "SwingModel/MediaHolds.h"

#include <algorithm>
#include <utility>

namespace SwingModel {

namespace fs = std::filesystem;

namespace {

/// What a path names, as holders and removers compare it: absolute and lexically normal, without
/// a last separator. An empty path names nothing, nor does a relative one where the working
/// folder cannot be told: both come back empty, and an empty path neither holds nor is held.
/// Looked at as written only: nothing here touches the disk, so a link is its own name.
fs::path compared(const fs::path& path)
{
    if (path.empty())
        return {};
    std::error_code error;
    fs::path normal = fs::absolute(path, error);
    if (error)
        return {};
    normal = normal.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path())
        normal = normal.parent_path();
    return normal;
}

/// One path is the other, or lies in it. Nothing overlaps an empty path.
bool overlap(const fs::path& a, const fs::path& b)
{
    if (a.empty() || b.empty())
        return false;
    auto left = a.begin();
    auto right = b.begin();
    for (; left != a.end() && right != b.end(); ++left, ++right)
        if (*left != *right)
            return false;
    return true;
}

/// `outer` is `inner` itself or a folder around it: whoever holds it finds `inner` by its name.
bool reaches(const fs::path& outer, const fs::path& inner)
{
    return overlap(outer, inner) &&
           std::distance(outer.begin(), outer.end()) <= std::distance(inner.begin(), inner.end());
}

} // namespace

MediaHolds& MediaHolds::shared()
{
    // Never destroyed: a worker may let go of a file as the process ends.
    static MediaHolds* const holds = new MediaHolds;
    return *holds;
}

MediaHolds::Hold::Hold(Hold&& other) noexcept
    : holds_(std::exchange(other.holds_, nullptr)), id_(other.id_)
{
}

MediaHolds::Hold& MediaHolds::Hold::operator=(Hold&& other) noexcept
{
    if (this != &other) {
        release();
        holds_ = std::exchange(other.holds_, nullptr);
        id_ = other.id_;
    }
    return *this;
}

void MediaHolds::Hold::release()
{
    if (MediaHolds* holds = std::exchange(holds_, nullptr))
        holds->let(id_);
}

MediaHolds::Hold MediaHolds::hold(const fs::path& path, Reading reading)
{
    Held held{compared(path), reading};
    const std::lock_guard lock(mutex_);
    held_.emplace(++lastID_, std::move(held));
    return Hold(this, lastID_);
}

bool MediaHolds::heldLocked(const std::vector<fs::path>& paths,
                            std::optional<Reading> reading) const
{
    return std::ranges::any_of(held_, [&](const auto& entry) {
        const Held& held = entry.second;
        return std::ranges::any_of(paths, [&](const fs::path& path) {
            if (!overlap(held.path, path))
                return false;
            if (!reading || held.reading == *reading)
                return true;
            // Whoever holds the path itself or a folder around it reaches what is in it through
            // its names, however it reads the files it opens there.
            return *reading == Reading::byName && reaches(held.path, path);
        });
    });
}

bool MediaHolds::isHeld(const std::vector<fs::path>& paths, std::optional<Reading> reading) const
{
    std::vector<fs::path> asCompared;
    for (const fs::path& path : paths)
        asCompared.push_back(compared(path));
    const std::lock_guard lock(mutex_);
    return heldLocked(asCompared, reading);
}

void MediaHolds::whenLetGo(const std::vector<fs::path>& paths, std::function<void()> then)
{
    Waiter waiter;
    for (const fs::path& path : paths)
        waiter.paths.push_back(compared(path));
    {
        const std::lock_guard lock(mutex_);
        if (heldLocked(waiter.paths)) {
            waiter.then = std::move(then);
            waiters_.push_back(std::move(waiter));
            return;
        }
    }
    then();
}

void MediaHolds::let(std::uint64_t id)
{
    // Called outside the lock: a caller may hold or wait again.
    std::vector<std::function<void()>> ready;
    {
        const std::lock_guard lock(mutex_);
        held_.erase(id);
        for (auto it = waiters_.begin(); it != waiters_.end();) {
            if (heldLocked(it->paths)) {
                ++it;
                continue;
            }
            ready.push_back(std::move(it->then));
            it = waiters_.erase(it);
        }
    }
    for (const auto& then : ready)
        then();
}

} // namespace SwingModel
