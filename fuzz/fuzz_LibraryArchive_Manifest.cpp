// An archive's "manifest.json" as anyone could write it: any text either decodes into a manifest
// or fails with a decoding error, validation answers or throws a manifest error, and whatever
// decodes encodes back into a manifest that decodes to the same value.

#include "LibraryArchive/LibraryManifest.h"
#include "SwingModel/JsonCoding.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using LibraryArchive::LibraryManifest;
    std::optional<LibraryManifest> manifest;
    try {
        manifest = SwingModel::decodeJsonText<LibraryManifest>(
            std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const SwingModel::DecodingError&) {
        return 0;
    }
    try {
        manifest->validate({"v1_initial", "v10_session_coaching", "v2_source_fingerprint"}, 1);
    } catch (const LibraryManifest::ManifestError&) {
    }
    if (!(SwingModel::decodeJsonText<LibraryManifest>(manifest->encodedForArchive()) == *manifest))
        std::abort();
    return 0;
}
