/*
 * Supplies playback time from the standard steady clock, through one stateless instance that all
 * callers of `steady` share.
 */
#include "ZuruvEri/PlaybackClock.h"

namespace ZuruvEri {

namespace {

class SteadyClock : public PlaybackClock {
public:
    std::chrono::nanoseconds now() const override
    {
        return std::chrono::steady_clock::now().time_since_epoch();
    }
};

} // namespace

std::shared_ptr<PlaybackClock> PlaybackClock::steady()
{
    // Built on the first call; threads arriving together wait for that one initialisation.
    static const auto clock = std::make_shared<SteadyClock>();
    return clock;
}

} // namespace ZuruvEri
