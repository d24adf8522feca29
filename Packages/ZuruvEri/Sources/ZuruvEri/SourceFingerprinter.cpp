#include "ZuruvEri/SourceFingerprinter.h"

#include "ZuruvEri/MediaProbe.h"

#include <system_error>

namespace ZuruvEri {

std::optional<std::int64_t> SourceFingerprinter::fileSize(const std::filesystem::path& file)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error)
        return std::nullopt;
    return static_cast<std::int64_t>(size);
}

std::optional<SwingModel::SourceFingerprint>
SourceFingerprinter::fingerprint(const std::filesystem::path& file,
                                 const MediaProperties& properties)
{
    const auto size = fileSize(file);
    if (!size)
        return std::nullopt;
    return SwingModel::SourceFingerprint{*size, properties.frameCount, properties.frameDuration,
                                         properties.naturalSize};
}

std::optional<SwingModel::SourceFingerprint>
SourceFingerprinter::fingerprint(const std::filesystem::path& file)
{
    if (!fileSize(file))
        return std::nullopt;
    try {
        return fingerprint(file, MediaProbe::probe(file));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace ZuruvEri
