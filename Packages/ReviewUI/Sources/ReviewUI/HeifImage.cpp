/*
 * Decodes the primary picture of a file with libheif and copies it into a QImage. A step that
 * fails returns a null image, and the owning pointers release whatever was obtained up to then, in
 * reverse order: image, handle, context.
 */
#include "ReviewUI/HeifImage.h"

#include "SwingModel/MediaHolds.h"

#include <libheif/heif.h>

#include <cstring>
#include <memory>

namespace ReviewUI {

namespace {
struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleRelease {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageRelease {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
} // namespace

QImage readHeifImage(const std::filesystem::path& file)
{
    // A deletion of its swing waits for the read.
    const auto held = SwingModel::MediaHolds::shared().hold(file);
    // The error_code overload reports a failed lookup as false instead of throwing.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return {};
    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context ||
        heif_context_read_from_file(context.get(), file.c_str(), nullptr).code != heif_error_Ok)
        return {};
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image_handle, HandleRelease> handle(rawHandle);
    heif_image* rawImage = nullptr;
    // Asks for three bytes per pixel in one plane, which matches Format_RGB888 and lets the rows
    // be copied as they are.
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                          nullptr)
            .code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image, ImageRelease> image(rawImage);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* pixels =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!pixels || width <= 0 || height <= 0)
        return {};
    QImage out(width, height, QImage::Format_RGB888);
    if (out.isNull())
        return {};
    // Copied row by row because the two strides can differ: at width 5 a row holds 15 bytes, while
    // QImage pads its lines to 16. The cast keeps y * stride from overflowing int.
    for (int y = 0; y < height; ++y)
        std::memcpy(out.scanLine(y), pixels + static_cast<std::ptrdiff_t>(y) * stride,
                    static_cast<std::size_t>(width) * 3);
    return out;
}

} // namespace ReviewUI
