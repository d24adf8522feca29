/*
 * Builds each coaching failure through a named factory that pairs its case with the sentence shown
 * to the user. The constructor is private, so the factories decide which cases carry a status or
 * payload.
 */
#include "Coaching/CoachingError.h"

namespace Coaching {

CoachingError::CoachingError(Case errorCase, std::int64_t status, std::string payload,
                             const std::string& text)
    : std::runtime_error(text), case_(errorCase), status_(status), payload_(std::move(payload))
{
}

CoachingError CoachingError::refused(std::int64_t status, std::string message)
{
    // The text is composed before `message` is moved into the payload; the other order would read
    // a moved-from string. Status 401 gives "Anthropic refused the request (401). " followed by
    // the message.
    const std::string text =
        "Anthropic refused the request (" + std::to_string(status) + "). " + message;
    return {Case::refused, status, std::move(message), text};
}

CoachingError CoachingError::malformed(std::string detail)
{
    // Copies the detail into the text first, since the next line moves it away.
    const std::string text = "The reply could not be read: " + detail;
    return {Case::malformed, 0, std::move(detail), text};
}

CoachingError CoachingError::noKey()
{
    return {Case::noKey, 0, {}, "No Anthropic API key is stored. Add one in Settings."};
}

CoachingError CoachingError::unusableKey()
{
    return {Case::unusableKey,
            0,
            {},
            "The stored Anthropic API key holds a line break or another control character. "
            "Enter it again in Settings."};
}

CoachingError CoachingError::nothingToLookAt()
{
    return {Case::nothingToLookAt, 0, {}, "This swing has no positions to send."};
}

CoachingError CoachingError::nothingRead()
{
    return {Case::nothingRead,
            0,
            {},
            "Ask about a few swings first. A session read is built from those."};
}

} // namespace Coaching
