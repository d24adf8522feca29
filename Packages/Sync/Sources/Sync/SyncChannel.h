#pragma once

#include "Sync/SyncFraming.h"

#include <chrono>
#include <optional>

namespace Sync {

/// A raw, ordered, reliable byte channel.
class SyncChannel {
public:
    virtual ~SyncChannel() = default;
    /// Hands the whole buffer to the network; throws on a transport failure.
    virtual void send(ByteView bytes) = 0;
    /// The next bytes that arrived (possibly none: read again), or nothing at the end of the
    /// stream; throws on a transport failure. The view stays valid until the next call.
    virtual std::optional<ByteView> receive() = 0;
    /// Bounds the sends and receives from now on: one that would wait past `deadline` fails as
    /// timed out (`time_point::max()` lifts the bound). Channels without deadlines ignore it.
    virtual void setDeadline(std::chrono::steady_clock::time_point) {}
};

} // namespace Sync
