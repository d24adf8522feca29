/*
 * Codes a video's colour description as an object of three required fields.
 */
#include "SwingModel/ColorInfo.h"

#include "SwingModel/JsonCoding.h"

namespace SwingModel {

Json Coding<ColorInfo>::encode(const ColorInfo& c)
{
    return ObjectEncoder()
        .field("transferFunction", c.transferFunction)
        .field("primaries", c.primaries)
        .field("isDolbyVision", c.isDolbyVision)
        .done();
}

ColorInfo Coding<ColorInfo>::decode(const Decoder& d)
{
    // Filled by position, in the struct's member order; a missing or null field throws, without
    // falling back to SDR.
    return {d.decode<ColorInfo::TransferFunction>("transferFunction"),
            d.decode<std::string>("primaries"), d.decode<bool>("isDolbyVision")};
}

} // namespace SwingModel
