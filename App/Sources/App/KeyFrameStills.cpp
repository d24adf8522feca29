/*
 * Extracts the requested frames from the proxy and encodes each picture as a JPEG, keeping the
 * extractor's order.
 */
#include "App/KeyFrameStills.h"

#include "ZuruvEri/KeyFrameExtractor.h"

namespace App {

std::vector<KeyFrameStills::Still> ExtractedKeyFrameStills::stills(
    const std::filesystem::path& proxy, const std::vector<std::int64_t>& frames,
    const SwingModel::FrameDuration& frameDuration, std::int64_t maximumHeight, double jpegQuality,
    std::stop_token stop) const
{
    std::vector<Still> out;
    // A picture that fails to encode keeps its entry, so the frame number stays known.
    for (const auto& extracted :
         ZuruvEri::KeyFrameExtractor::extract(proxy, frames, frameDuration, maximumHeight, stop))
        out.push_back(
            {extracted.frame, ZuruvEri::KeyFrameExtractor::jpeg(extracted.image, jpegQuality)});
    return out;
}

} // namespace App
