#pragma once

#include "SwingModel/CodingDeclarations.h"
#include "SwingModel/DisplaySize.h"
#include "SwingModel/FrameDuration.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace ZuruvEri {

struct ProxyResult {
    std::filesystem::path url;
    /// Upright, scaled, even sides.
    SwingModel::DisplaySize displaySize;
    /// Video frames actually written.
    std::int64_t frameCount = 0;
    /// A sound track was copied.
    bool hasAudio = false;
    /// From the gate's admission to the result (the wait for the gate is not included).
    std::chrono::duration<double> encodeDuration{};

    bool operator==(const ProxyResult&) const = default;
};

/// Cuts a range of a source video into a proxy movie: upright, short edge at most 1080, HEVC
/// with every frame a key frame, one frame per frame duration from 0, the source's colour
/// description, and the source's first sound track copied unchanged. Safe from any thread.
class ProxyGenerator {
public:
    static constexpr std::int64_t maxShortEdge = 1080;

    struct Options {
        /// Encoder and decoder threads; 0 lets them use the machine.
        int threads = 0;
    };

    ProxyGenerator() = default;
    explicit ProxyGenerator(Options options) : options_(options) {}

    /// Waits for the media job gate, writes the proxy of source frames `frameRange` (both
    /// ends included) to `destination`, gives the gate back. `progress` gets fractions 0…1 and
    /// exactly 1 at the end. Throws IngestError (cancelled when `stop` is requested while it
    /// waits or works), or FfmpegError when the source cannot be opened at all. A failure leaves no
    /// partial file and a file already at `destination` untouched. The frames are those of
    /// `frameDuration` where given (a stored swing's own), else of the source's frame duration.
    /// A picture a source cut short lost is a black frame; a range it holds no picture of fails.
    ProxyResult generate(const std::filesystem::path& source,
                         const SwingModel::ClosedRange<std::int64_t>& frameRange,
                         const std::filesystem::path& destination,
                         const std::function<void(double)>& progress = {},
                         std::stop_token stop = {},
                         std::optional<SwingModel::FrameDuration> frameDuration = {}) const;

    /// 0.12 bits per pixel per frame, in bits per second, rounded.
    static std::int64_t bitRate(const SwingModel::DisplaySize& size,
                                const SwingModel::FrameDuration& frameDuration);

    /// The proxy size of an upright picture: scaled so the short edge is at most 1080, each
    /// side even and at least 2. Nothing when the sides are not positive and finite.
    static std::optional<SwingModel::DisplaySize> proxySize(double uprightWidth,
                                                            double uprightHeight);

    /// The x265 preset and parameters every proxy is encoded with (the benchmark's anchor uses
    /// the same). Every picture is forced as an IDR frame under a long key-frame interval, so
    /// each is a key frame while the stream still signals Main or Main 10: an interval of 1
    /// would signal the intra-only range-extension profiles, which many phones cannot decode.
    /// The rest is chosen for all-intra speed at nearly the former quality.
    static constexpr const char* x265Preset = "ultrafast";
    /// `shortSide` is the proxy's shorter side: x265 needs at least one coding tree per side.
    static std::string x265Parameters(int threads, std::int64_t shortSide);

private:
    ProxyResult encode(const std::filesystem::path& source,
                       const SwingModel::ClosedRange<std::int64_t>& frameRange,
                       const std::filesystem::path& destination,
                       const std::function<void(double)>& progress, std::stop_token stop,
                       std::optional<SwingModel::FrameDuration> frameDuration) const;

    Options options_;
};

} // namespace ZuruvEri
