// Records and documents as phone sync, archives and damaged libraries hand them over: any text
// either decodes or fails with a decoding error, and whatever decodes encodes back to a document
// that decodes to the same value.

#include "SwingModel/JsonCoding.h"
#include "SwingModel/PoseTrack.h"
#include "SwingModel/Records.h"
#include "SwingModel/ShotData.h"
#include "SwingModel/SimProfile.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

template <class T> void roundTrip(const SwingModel::JsonDocument& json)
{
    std::optional<T> decoded;
    try {
        decoded = SwingModel::fromJson<T>(json);
    } catch (const SwingModel::DecodingError&) {
        return;
    }
    std::string text;
    try {
        text = SwingModel::encodeJsonText(*decoded);
    } catch (const SwingModel::EncodingError&) {
        return; // a number that JSON cannot hold was refused, as it should be
    }
    if (!(SwingModel::decodeJsonText<T>(text) == *decoded))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::optional<SwingModel::JsonDocument> parsed;
    try {
        parsed.emplace(
            SwingModel::parseJsonText(std::string_view(reinterpret_cast<const char*>(data), size)));
    } catch (const SwingModel::DecodingError&) {
        return 0;
    }
    const auto& json = *parsed;
    roundTrip<SwingModel::SessionRecord>(json);
    roundTrip<SwingModel::SwingRecord>(json);
    roundTrip<SwingModel::MarkerRecord>(json);
    roundTrip<SwingModel::ShotData>(json);
    roundTrip<SwingModel::SimProfile>(json);
    roundTrip<SwingModel::PoseTrack>(json);
    // A swing read from anywhere must answer its frame count without overflowing.
    try {
        const auto swing = SwingModel::fromJson<SwingModel::SwingRecord>(json);
        (void)swing.frameCount();
        (void)swing.frameDuration.presentationTime(swing.sourceEndFrame);
    } catch (const SwingModel::DecodingError&) {
    }
    return 0;
}
