#pragma once

#include <string>
#include <vector>

namespace ZuruvEri {

/// The texts read for one screen field over several frames, in ascending frame order: "" and a
/// confidence of 0 where nothing was recognised on a frame.
struct PanelReading {
    std::string fieldID;
    std::vector<std::string> rawStrings;
    std::vector<double> confidences;

    bool operator==(const PanelReading&) const = default;
};

} // namespace ZuruvEri
