/*
 * Cuts one tile out of a filmstrip file by decoding the whole image and copying a range of its
 * columns. A file that cannot be read or decoded yields nothing, and the owners free the libheif
 * objects already made.
 */
#include "ZuruvEri/FilmstripReader.h"

#include <libheif/heif.h>

#include <cstring>
#include <memory>

namespace ZuruvEri {

namespace {

struct ContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};

} // namespace

std::optional<FilmstripReader::Picture>
FilmstripReader::tile(const std::filesystem::path& strip, std::int64_t index, std::int64_t count)
{
    count = std::max<std::int64_t>(count, 1);
    if (index < 0 || index >= count)
        return std::nullopt;
    std::error_code error;
    if (!std::filesystem::is_regular_file(strip, error))
        return std::nullopt;

    std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    if (!context ||
        heif_context_read_from_file(context.get(), strip.c_str(), nullptr).code != heif_error_Ok)
        return std::nullopt;
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image_handle, HandleDeleter> handle(rawHandle);
    heif_image* rawImage = nullptr;
    // Asking for interleaved RGB fixes the layout at 3 bytes a pixel, which the copy below counts
    // on.
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                          nullptr)
            .code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image, ImageDeleter> image(rawImage);

    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!plane || width <= 0 || height <= 0)
        return std::nullopt;

    // Both edges use the same formula, so tiles meet without gaps: a 100-pixel strip of 3 tiles
    // splits at 33 and 66, giving widths 33, 33 and 34.
    const auto left = static_cast<int>(index * width / count);
    const auto right = static_cast<int>((index + 1) * width / count);
    Picture out;
    // With more tiles than columns both edges can coincide: 2 columns and 4 tiles put tile 0 at 0
    // to 0, and it still gets one column.
    out.width = std::max(right - left, 1);
    out.height = height;
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    // Copied row by row because the decoder's stride may be longer than a packed row.
    for (int y = 0; y < height; ++y)
        std::memcpy(out.rgb.data() + static_cast<std::size_t>(y) * out.width * 3,
                    plane + static_cast<std::size_t>(y) * stride +
                        static_cast<std::size_t>(left) * 3,
                    static_cast<std::size_t>(std::min(out.width, width - left)) * 3);
    return out;
}

} // namespace ZuruvEri
