#pragma once

#include <stdexcept>
#include <string>

namespace ZuruvEri {

/// Why a video file's facts could not be used. `what()` is the bare reason; callers put their
/// own words before it ("Could not read clip.mov: …").
class ProbeError : public std::runtime_error {
public:
    enum class Kind { unreadableProperties, noVideoTrack };

    static ProbeError unreadableProperties(const std::string& reason)
    {
        return ProbeError(Kind::unreadableProperties, reason);
    }
    static ProbeError noVideoTrack() { return ProbeError(Kind::noVideoTrack, {}); }

    Kind kind() const { return kind_; }
    /// The reason of `unreadableProperties`; empty for `noVideoTrack`.
    const std::string& reason() const { return reason_; }

    bool operator==(const ProbeError& other) const
    {
        return kind_ == other.kind_ && reason_ == other.reason_;
    }

private:
    ProbeError(Kind kind, std::string reason)
        : std::runtime_error(kind == Kind::noVideoTrack ? "the file has no video track" : reason),
          kind_(kind), reason_(std::move(reason))
    {
    }
    Kind kind_;
    std::string reason_;
};

} // namespace ZuruvEri
