/*
 * Turns a shaft placement into a JSON object and back; the four keys must stay the same in both
 * directions, and none of them is read as optional.
 */
#include "SwingModel/ShaftPlacement.h"

#include "SwingModel/JsonCoding.h"

namespace SwingModel {

Json Coding<ShaftPlacement>::encode(const ShaftPlacement& p)
{
    return ObjectEncoder()
        .field("frame", p.frame)
        .field("grip", p.grip)
        .field("head", p.head)
        .field("isSuggested", p.isSuggested)
        .done();
}

ShaftPlacement Coding<ShaftPlacement>::decode(const Decoder& d)
{
    return {d.decode<std::int64_t>("frame"), d.decode<NormalizedPoint>("grip"),
            d.decode<NormalizedPoint>("head"), d.decode<bool>("isSuggested")};
}

} // namespace SwingModel
