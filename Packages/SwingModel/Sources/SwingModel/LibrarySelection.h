#pragma once

#include <optional>
#include <string>

namespace SwingModel {

/// What the library sidebar has selected: a session, a swing, or the progress (trends) screen.
struct LibrarySelection {
    enum class Kind { session, swing, progress };

    Kind kind = Kind::progress;
    /// The session's or swing's identifier; empty for the progress screen.
    std::string id;

    static LibrarySelection forSession(std::string sessionID)
    {
        return {Kind::session, std::move(sessionID)};
    }
    static LibrarySelection forSwing(std::string swingID)
    {
        return {Kind::swing, std::move(swingID)};
    }
    static LibrarySelection forProgress() { return {Kind::progress, {}}; }

    std::optional<std::string> sessionID() const
    {
        return kind == Kind::session ? std::optional<std::string>(id) : std::nullopt;
    }
    std::optional<std::string> swingID() const
    {
        return kind == Kind::swing ? std::optional<std::string>(id) : std::nullopt;
    }

    bool operator==(const LibrarySelection&) const = default;
};

} // namespace SwingModel
