#pragma once

#include "SwingModel/CodingDeclarations.h"
#include "SwingModel/ColorInfo.h"
#include "SwingModel/DisplaySize.h"
#include "SwingModel/FrameDuration.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ZuruvEri {

/// One swing whose media the ingest has written; becomes a new swing record.
struct IngestedSwing {
    /// Upper-case UUID text; also the name of the swing's media folder.
    std::string id;
    /// Position of the range in the request, from 0.
    std::int64_t ordinal = 0;
    /// Source frames, both ends included; the proxy's frame k is the k-th from the first.
    SwingModel::ClosedRange<std::int64_t> frameRange;
    /// "Media/<id>/proxy.mov", relative to the library root.
    std::string proxyRelativePath;
    /// "Media/<id>/filmstrip.heic", or nothing when the filmstrip could not be made.
    std::optional<std::string> filmstripRelativePath;
    /// The proxy's upright, scaled size.
    SwingModel::DisplaySize displaySize;
    /// The source's.
    SwingModel::FrameDuration frameDuration;
    SwingModel::ColorInfo color;
    /// A sound track was copied into the proxy.
    bool hasAudio = false;

    bool operator==(const IngestedSwing&) const = default;
};

} // namespace ZuruvEri
