/*
 * Finds poses by frame number and carries tracks, frames and joints to and from JSON. The coding
 * is nested: a track holds its frames, a frame its joints, a joint its point. The stored count of
 * detected frames is read as it stands and not compared with the frames.
 */
#include "SwingModel/PoseTrack.h"
#include "SwingModel/JsonCoding.h"

namespace SwingModel {

std::optional<PoseFrame> PoseTrack::pose(std::int64_t frame) const
{
    // The sign is tested first, since a negative number cast to unsigned becomes huge, and the
    // size test guards the indexing. With entries numbered 5, 6 and 7, frame 6 has no position 6,
    // so the scan below finds it at position 1.
    if (frame >= 0 && static_cast<std::uint64_t>(frame) < frames.size() &&
        frames[static_cast<std::size_t>(frame)].frame == frame)
        return frames[static_cast<std::size_t>(frame)];
    for (const auto& entry : frames)
        if (entry.frame == frame)
            return entry;
    return std::nullopt;
}

double PoseTrack::detectionRate() const
{
    // Avoids dividing 0 by 0, which would give NaN.
    if (frames.empty())
        return 0;
    return static_cast<double>(detectedFrameCount) / static_cast<double>(frames.size());
}

Json Coding<PoseJoint>::encode(const PoseJoint& j)
{
    return ObjectEncoder().field("point", j.point).field("confidence", j.confidence).done();
}

PoseJoint Coding<PoseJoint>::decode(const Decoder& d)
{
    return {d.decode<NormalizedPoint>("point"), d.decode<double>("confidence")};
}

Json Coding<PoseFrame>::encode(const PoseFrame& f)
{
    Json pairs = Json::array();
    // The map runs in enumerator order, so equal frames give the same sequence, whatever order
    // their joints were inserted in.
    for (const auto& [name, joint] : f.joints) {
        pairs.push_back(toJson(name));
        pairs.push_back(toJson(joint));
    }
    return ObjectEncoder().field("frame", f.frame).raw("joints", std::move(pairs)).done();
}

PoseFrame Coding<PoseFrame>::decode(const Decoder& d)
{
    PoseFrame f;
    f.frame = d.decode<std::int64_t>("frame");
    Decoder joints = d.child("joints");
    auto elements = joints.elements();
    // Has to come before the loop, which takes two elements per turn and would step past the end
    // of an odd-length array.
    if (elements.size() % 2 != 0)
        joints.throwDataCorrupted(
            "Expected collection of key-value pairs; encountered odd-length array instead.");
    for (auto element = elements.begin(); element != elements.end();) {
        // The name first, so a pair with two faults reports the earlier element.
        auto name = (*element++).decodeValue<PoseJointName>();
        f.joints.insert_or_assign(name, (*element++).decodeValue<PoseJoint>());
    }
    return f;
}

Json Coding<PoseTrack>::encode(const PoseTrack& t)
{
    return ObjectEncoder()
        .field("swingID", t.swingID)
        .field("frames", t.frames)
        .field("modelIdentifier", t.modelIdentifier)
        .field("detectedFrameCount", t.detectedFrameCount)
        .done();
}

PoseTrack Coding<PoseTrack>::decode(const Decoder& d)
{
    return {d.decode<std::string>("swingID"), d.decode<std::vector<PoseFrame>>("frames"),
            d.decode<std::string>("modelIdentifier"), d.decode<std::int64_t>("detectedFrameCount")};
}

} // namespace SwingModel
