#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace ZuruvEri {

/// A failure reported by an FFmpeg call. `what()` is the operation that failed followed by
/// FFmpeg's own description of the error code, e.g. "opening input: No such file or directory".
class FfmpegError : public std::runtime_error {
public:
    FfmpegError(std::string_view operation, int code);
    /// A failure of ours in the media layer that has no FFmpeg code (code() is 0).
    explicit FfmpegError(const std::string& message);

    int code() const { return code_; }

    /// FFmpeg's text for an error code (e.g. "Invalid data found when processing input").
    static std::string describe(int code);

private:
    int code_ = 0;
};

/// Throws FfmpegError when `result` is negative; returns it otherwise.
int checkFfmpeg(int result, std::string_view operation);

} // namespace ZuruvEri
