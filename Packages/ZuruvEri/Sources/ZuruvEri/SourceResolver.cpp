#include "ZuruvEri/SourceResolver.h"

#include "ZuruvEri/MediaProbe.h"
#include "ZuruvEri/SourceFingerprinter.h"

namespace ZuruvEri {

SourceResolution SourceResolver::resolve(const std::vector<std::filesystem::path>& candidates,
                                         const std::filesystem::path& proxy,
                                         const SwingModel::SourceExpectation& expectation)
{
    bool sawReadable = false;
    for (const auto& candidate : candidates) {
        if (!SourceFingerprinter::fileSize(candidate))
            continue;
        std::optional<SwingModel::SourceFingerprint> fingerprint;
        try {
            fingerprint = SourceFingerprinter::fingerprint(candidate, MediaProbe::probe(candidate));
        } catch (const std::exception&) {
            continue; // unreadable counts as missing
        }
        if (!fingerprint)
            continue;
        if (SwingModel::SourceFingerprint::verdict(fingerprint, expectation) ==
            SwingModel::SourceVerdict::verified)
            return {candidate, SourceResolution::Outcome::original};
        sawReadable = true;
    }
    return {proxy, sawReadable ? SourceResolution::Outcome::proxyOriginalDiffers
                               : SourceResolution::Outcome::proxyOriginalMissing};
}

} // namespace ZuruvEri
