/*
 * Stores a position as a JSON object with the keys x and y and reads both back as required
 * numbers.
 */
#include "SwingModel/NormalizedPoint.h"

#include "SwingModel/JsonCoding.h"

namespace SwingModel {

Json Coding<NormalizedPoint>::encode(const NormalizedPoint& p)
{
    return ObjectEncoder().field("x", p.x).field("y", p.y).done();
}

NormalizedPoint Coding<NormalizedPoint>::decode(const Decoder& d)
{
    return {d.decode<double>("x"), d.decode<double>("y")};
}

} // namespace SwingModel
