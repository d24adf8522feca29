#pragma once

#include "SwingModel/SourceFingerprint.h"

#include <filesystem>
#include <stop_token>
#include <vector>

namespace ZuruvEri {

/// The file a reader of a session's source video uses, and why.
struct SourceResolution {
    enum class Outcome {
        /// A candidate was verified as the session's source; `url` is it.
        original,
        /// No candidate could be read; `url` is the proxy.
        proxyOriginalMissing,
        /// A candidate could be read but none was the same video; `url` is the proxy.
        proxyOriginalDiffers,
    };

    std::filesystem::path url;
    Outcome outcome = Outcome::proxyOriginalMissing;

    bool isOriginal() const { return outcome == Outcome::original; }
    bool operator==(const SourceResolution&) const = default;
};

struct SourceResolver {
    /// The first candidate, in the order given, that is verified as the expected video;
    /// otherwise the proxy (not examined). Candidates are probed one at a time, only when their
    /// size can be read. Throws nothing but SwingModel::CancellationError, once `stop` is
    /// requested (seen at every read of a candidate).
    static SourceResolution resolve(const std::vector<std::filesystem::path>& candidates,
                                    const std::filesystem::path& proxy,
                                    const SwingModel::SourceExpectation& expectation,
                                    std::stop_token stop = {});
};

} // namespace ZuruvEri
