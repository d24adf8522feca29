#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Coaching {

/// The failures of a coaching request that the user is told about in the program's own words;
/// `what()` is the text shown.
class CoachingError : public std::runtime_error {
public:
    enum class Case { refused, malformed, noKey, unusableKey, nothingToLookAt, nothingRead };

    /// The service answered with another status than 200 (0 when the reply was not HTTP).
    static CoachingError refused(std::int64_t status, std::string message);
    /// The reply came back but could not be read.
    static CoachingError malformed(std::string detail);
    static CoachingError noKey();
    /// The stored key holds a control character: sent as a header it would add header lines.
    static CoachingError unusableKey();
    static CoachingError nothingToLookAt();
    static CoachingError nothingRead();

    Case errorCase() const { return case_; }
    /// The status of `refused`; 0 otherwise.
    std::int64_t status() const { return status_; }
    /// The message of `refused` or the detail of `malformed`; empty otherwise.
    const std::string& payload() const { return payload_; }

    bool operator==(const CoachingError& other) const
    {
        return case_ == other.case_ && status_ == other.status_ && payload_ == other.payload_;
    }

private:
    CoachingError(Case errorCase, std::int64_t status, std::string payload,
                  const std::string& text);

    Case case_;
    std::int64_t status_;
    std::string payload_;
};

} // namespace Coaching
