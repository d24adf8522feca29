#pragma once

#include "ZuruvEri/FfmpegError.h"

#include <stdexcept>
#include <string>

namespace ZuruvEri {

/// The failure of the media writers (proxy, filmstrip, clip export). `what()` is the sentence
/// shown to the user.
class IngestError : public std::runtime_error {
public:
    enum class Kind { noVideoTrack, invalidRange, readerFailed, writerFailed, cancelled };
    /// What a writer that failed was writing: its sentence names it.
    enum class Medium { proxy, filmstrip };

    static IngestError noVideoTrack(const std::string& fileName)
    {
        return {Kind::noVideoTrack, fileName};
    }
    static IngestError invalidRange(const std::string& reason)
    {
        return {Kind::invalidRange, reason};
    }
    static IngestError readerFailed(const std::string& reason)
    {
        return {Kind::readerFailed, reason};
    }
    static IngestError writerFailed(const std::string& reason, Medium medium = Medium::proxy)
    {
        return {Kind::writerFailed, reason, medium};
    }
    /// An FFmpeg write that failed: a refusal of the disk in the words of `DiskRefusal`,
    /// anything else with FFmpeg's operation and text.
    static IngestError writerFailed(const FfmpegError& error);
    static IngestError cancelled() { return {Kind::cancelled, {}}; }

    Kind kind() const { return kind_; }
    /// What the writer was writing (`writerFailed` only; the proxy for every other case).
    Medium medium() const { return medium_; }
    /// The file name of `noVideoTrack`, the reason of the others, empty for `cancelled`.
    const std::string& detail() const { return detail_; }
    std::string userFacingDescription() const { return what(); }

    bool operator==(const IngestError& other) const
    {
        return kind_ == other.kind_ && detail_ == other.detail_ && medium_ == other.medium_;
    }

private:
    IngestError(Kind kind, std::string detail, Medium medium = Medium::proxy);
    static std::string sentence(Kind kind, const std::string& detail, Medium medium);

    Kind kind_;
    std::string detail_;
    Medium medium_;
};

} // namespace ZuruvEri
