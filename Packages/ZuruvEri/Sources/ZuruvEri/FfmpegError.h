#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace ZuruvEri {

/// A failure reported by an FFmpeg call. `detail()` is the operation that failed followed by
/// FFmpeg's own description of the error code, e.g. "opening input: No such file or directory",
/// and `what()` is the same. Failures met while reading a file (`reading`) put the user's words
/// first where FFmpeg's would mislead: damaged data (which FFmpeg may report as a memory
/// shortage, after a corrupt size) reads "the file is damaged", and what FFmpeg cannot handle
/// reads "the file's format is not supported", each with the detail after it in brackets.
class FfmpegError : public std::runtime_error {
public:
    FfmpegError(std::string_view operation, int code);
    /// A failure of reading or decoding a file, in the user's words (see above).
    static FfmpegError reading(std::string_view operation, int code);
    /// A failure of ours in the media layer that has no FFmpeg code (code() is 0).
    explicit FfmpegError(const std::string& message);

    int code() const { return code_; }
    const std::string& detail() const { return detail_; }

    /// FFmpeg's text for an error code (e.g. "Invalid data found when processing input").
    static std::string describe(int code);

private:
    FfmpegError(int code, std::string detail, std::string text);
    int code_ = 0;
    std::string detail_;
};

/// Throws FfmpegError when `result` is negative; returns it otherwise.
int checkFfmpeg(int result, std::string_view operation);
/// The same for reading or decoding a file: throws `FfmpegError::reading`.
int checkFfmpegReading(int result, std::string_view operation);

} // namespace ZuruvEri
