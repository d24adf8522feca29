/*
 * Turns a stored shaft placement into a JSON object and back, nesting the placement under its own
 * key. The identifier is taken as stored, not rebuilt from the swing and the frame.
 */
#include "SwingModel/ShaftPlacementRecord.h"

#include "SwingModel/JsonCoding.h"

namespace SwingModel {

Json Coding<ShaftPlacementRecord>::encode(const ShaftPlacementRecord& r)
{
    return ObjectEncoder()
        .field("id", r.id)
        .optional("revision", r.revision)
        .field("swingID", r.swingID)
        .field("placement", r.placement)
        .field("createdAt", r.createdAt)
        .field("updatedAt", r.updatedAt)
        .optional("deletedAt", r.deletedAt)
        .done();
}

ShaftPlacementRecord Coding<ShaftPlacementRecord>::decode(const Decoder& d)
{
    // Separate statements fix the reading order to that of the keys; the constructor takes its
    // arguments in another order, with `revision` after `placement`. `deletedAt` comes last in
    // both, so it can be read in place.
    auto id = d.decode<std::string>("id");
    auto revision = d.decodeIfPresent<Revision>("revision");
    auto swingID = d.decode<std::string>("swingID");
    auto placement = d.decode<ShaftPlacement>("placement");
    auto createdAt = d.decode<std::string>("createdAt");
    auto updatedAt = d.decode<std::string>("updatedAt");
    return {std::move(id),
            std::move(swingID),
            placement,
            std::move(revision),
            std::move(createdAt),
            std::move(updatedAt),
            d.decodeIfPresent<std::string>("deletedAt")};
}

} // namespace SwingModel
