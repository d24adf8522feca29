#pragma once

#include "SwingModel/CodingDeclarations.h"
#include "SwingModel/NormalizedPoint.h"
#include "SwingModel/PoseJointName.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace SwingModel {

/// One detected joint. y grows downwards: a smaller y is higher in the picture.
struct PoseJoint {
    NormalizedPoint point;
    /// The detector's confidence, 0 to 1.
    double confidence = 0;
    bool operator==(const PoseJoint&) const = default;
};

/// The pose on one frame of a swing (frame 0 is the first frame of its proxy movie). A joint the
/// detector did not report is absent; no body found means no joints.
struct PoseFrame {
    std::int64_t frame = 0;
    std::map<PoseJointName, PoseJoint> joints;

    bool hasObservation() const { return !joints.empty(); }
    bool operator==(const PoseFrame&) const = default;
};

/// The pose of one swing: normally one entry per proxy frame, numbered by position, including
/// frames without a body.
struct PoseTrack {
    std::string swingID;
    std::vector<PoseFrame> frames;
    /// The detector model that produced the track; analysis ignores tracks of another model.
    std::string modelIdentifier;
    /// Counted by the detector when it wrote the track; never recounted.
    std::int64_t detectedFrameCount = 0;

    /// The entry numbered `frame`: the entry at that position when its number matches (every
    /// track the detector writes), otherwise the first entry with that number.
    std::optional<PoseFrame> pose(std::int64_t frame) const;

    /// `detectedFrameCount` over the number of entries; 0 without entries.
    double detectionRate() const;

    bool operator==(const PoseTrack&) const = default;
};

template <> struct Coding<PoseJoint> {
    static Json encode(const PoseJoint& j);
    static PoseJoint decode(const Decoder& d);
};

/// The joints are one flat array alternating name and joint; pairs are read in any order and a
/// name given twice keeps its later joint.
template <> struct Coding<PoseFrame> {
    static Json encode(const PoseFrame& f);
    static PoseFrame decode(const Decoder& d);
};

template <> struct Coding<PoseTrack> {
    static Json encode(const PoseTrack& t);
    static PoseTrack decode(const Decoder& d);
};

} // namespace SwingModel
