// The pose model loader on any graph file and weight file: it loads, or refuses with the model
// error; it never reads out of bounds, converts out of range or runs away.

#include "ZuruvEri/TfjsGraphModel.h"

#include "FuzzFiles.h"

#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The graph, then after the first zero byte the weights it may name as "model.bin".
    const auto* split = std::find(data, data + size, std::uint8_t{0});
    const auto graph = Fuzz::write("model.json", data, static_cast<std::size_t>(split - data));
    const auto* weights = split == data + size ? split : split + 1;
    Fuzz::write("model.bin", weights, static_cast<std::size_t>(data + size - weights));
    try {
        ZuruvEri::TfjsGraphModel::load(graph);
    } catch (const ZuruvEri::TfjsGraphModelError&) {
    }
    return 0;
}
