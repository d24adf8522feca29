#pragma once

#include "ZuruvEri/FfmpegHandles.h"

#include "SwingModel/FrameDuration.h"

#include <cstdint>
#include <memory>
#include <optional>

struct AVCodecParameters;
struct AVPacket;

namespace ZuruvEri {

/// An exact time in seconds: value / timescale.
using MediaTime = SwingModel::FrameDuration::RationalTime;

/// Compares two exact times: negative, 0 or positive. Timescales must be positive.
int compareTimes(const MediaTime& a, const MediaTime& b);
/// The time in seconds (for reports; comparisons use compareTimes).
double secondsOf(const MediaTime& time);

/// How a compressed stream is coded: codec, picture size, the codec's set-up data. Shared by
/// every sample of one encoder session or one source track; never changed once made.
using FormatDescription = std::shared_ptr<const AVCodecParameters>;

/// A copy of `parameters` to share.
FormatDescription describeFormat(const AVCodecParameters& parameters);

/// One compressed frame (or block of sound), as stored: a reference-counted packet with the
/// time base its timestamps count in. Copies share the packet's data; nothing is ever copied.
class CompressedSample {
public:
    /// A new reference to `packet`'s data (which must be reference counted, as demuxers and
    /// encoders give them). Throws FfmpegError when out of memory.
    CompressedSample(const AVPacket& packet, int timeBaseNumerator, int timeBaseDenominator,
                     FormatDescription format = nullptr);

    const AVPacket& packet() const { return *packet_; }
    int timeBaseNumerator() const { return timeBaseNumerator_; }
    int timeBaseDenominator() const { return timeBaseDenominator_; }
    /// How the stream the sample belongs to is coded (may be empty for a bare packet).
    const FormatDescription& format() const { return format_; }

    /// Nothing when the packet carries no presentation time.
    std::optional<MediaTime> presentationTime() const;
    /// Nothing when the packet carries no length (or one that is not positive).
    std::optional<MediaTime> duration() const;
    /// A sample that decodes on its own. Packets that do not say so are not key frames.
    bool isKeyFrame() const;
    /// Bytes of compressed data.
    std::int64_t size() const;

private:
    std::shared_ptr<const AVPacket> packet_;
    int timeBaseNumerator_;
    int timeBaseDenominator_;
    FormatDescription format_;
};

} // namespace ZuruvEri
