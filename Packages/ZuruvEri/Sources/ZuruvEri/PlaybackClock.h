#pragma once

#include <chrono>
#include <memory>

namespace ZuruvEri {

/// The time a player plays against: monotonic, in nanoseconds from any fixed start. Tests
/// drive one by hand.
class PlaybackClock {
public:
    virtual ~PlaybackClock() = default;
    virtual std::chrono::nanoseconds now() const = 0;

    /// The machine's monotonic clock.
    static std::shared_ptr<PlaybackClock> steady();
};

} // namespace ZuruvEri
