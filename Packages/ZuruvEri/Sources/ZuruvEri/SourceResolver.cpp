#include "ZuruvEri/SourceResolver.h"

#include "ZuruvEri/MediaProbe.h"
#include "ZuruvEri/SourceFingerprinter.h"

#include "SwingModel/Cancellation.h"

namespace ZuruvEri {

SourceResolution SourceResolver::resolve(const std::vector<std::filesystem::path>& candidates,
                                         const std::filesystem::path& proxy,
                                         const SwingModel::SourceExpectation& expectation,
                                         std::stop_token stop)
{
    bool sawReadable = false;
    for (const auto& candidate : candidates) {
        if (!SourceFingerprinter::fileSize(candidate))
            continue;
        std::optional<MediaProperties> properties;
        std::optional<SwingModel::SourceFingerprint> fingerprint;
        try {
            properties = MediaProbe::probe(candidate, stop);
            fingerprint = SourceFingerprinter::fingerprint(candidate, *properties);
        } catch (const SwingModel::CancellationError&) {
            throw;
        } catch (const std::exception&) {
            continue; // unreadable counts as missing
        }
        if (!fingerprint)
            continue;
        const auto verified = [&](const std::optional<SwingModel::SourceFingerprint>& f) {
            return SwingModel::SourceFingerprint::verdict(f, expectation) ==
                   SwingModel::SourceVerdict::verified;
        };
        // A session stored before frame durations were exact and counted the video's own
        // frames expects the file as it was fingerprinted then: whole-tick frames over the
        // file's longest track.
        if (verified(fingerprint) ||
            verified(SourceFingerprinter::earlierFingerprint(candidate, stop)))
            return {candidate, SourceResolution::Outcome::original};
        // One stored on a grid the probe no longer finds (the camera's rate found better since),
        // or counted before the count ran to the last picture's frame, expects the file on that
        // grid.
        if (expectation.fingerprint) {
            const auto& stored = *expectation.fingerprint;
            for (const auto& f :
                 SourceFingerprinter::fingerprintsOn(candidate, stored.frameDuration, stop))
                if (verified(f))
                    return {candidate, SourceResolution::Outcome::original};
        }
        sawReadable = true;
    }
    return {proxy, sawReadable ? SourceResolution::Outcome::proxyOriginalDiffers
                               : SourceResolution::Outcome::proxyOriginalMissing};
}

} // namespace ZuruvEri
