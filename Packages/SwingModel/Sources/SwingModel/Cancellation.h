#pragma once

#include <stdexcept>
#include <stop_token>

namespace SwingModel {

/// Thrown by long work that noticed its task was cancelled. Callers end quietly on it: it is
/// never shown to the user.
class CancellationError : public std::runtime_error {
public:
    CancellationError() : std::runtime_error("The operation was cancelled.") {}
};

/// Throws CancellationError once a stop has been requested.
inline void throwIfCancelled(const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw CancellationError();
}

} // namespace SwingModel
