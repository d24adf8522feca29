/*
 * Builds sizes through one check of both sides, which decoding reuses, so stored data cannot bring
 * in a size that a caller could not make.
 */
#include "SwingModel/DisplaySize.h"
#include "SwingModel/JsonCoding.h"

#include <string>

namespace SwingModel {

std::optional<DisplaySize> DisplaySize::make(std::int64_t width, std::int64_t height)
{
    if (width < 1 || height < 1)
        return std::nullopt;
    return DisplaySize(width, height);
}

Json Coding<DisplaySize>::encode(const DisplaySize& s)
{
    return ObjectEncoder().field("width", s.width()).field("height", s.height()).done();
}

DisplaySize Coding<DisplaySize>::decode(const Decoder& d)
{
    auto width = d.decode<std::int64_t>("width");
    auto height = d.decode<std::int64_t>("height");
    if (auto size = DisplaySize::make(width, height))
        return *size;
    // The error is placed at "width" whichever side is wrong; its text gives both, such as
    // "1920x0".
    d.throwDataCorrupted("width", "display size must be positive, got " + std::to_string(width) +
                                      "x" + std::to_string(height));
}

} // namespace SwingModel
