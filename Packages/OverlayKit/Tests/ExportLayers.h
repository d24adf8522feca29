#pragma once

// The rasteriser's pictures as the clip exporter takes them: premultiplied ARGB32 bytes are its
// premultiplied BGRA as they stand, so each picture is only copied into a cv::Mat.

#include "OverlayKit/AnnotationRasterizer.h"
#include "ZuruvEri/OverlayLayer.h"

#include <opencv2/core.hpp>

#include <vector>

inline std::vector<ZuruvEri::OverlayLayer>
toExportLayers(const std::vector<OverlayKit::RasterLayer>& layers)
{
    std::vector<ZuruvEri::OverlayLayer> out;
    for (const auto& layer : layers) {
        const QImage& image = layer.image;
        const cv::Mat view(image.height(), image.width(), CV_8UC4,
                           const_cast<uchar*>(image.constBits()),
                           static_cast<size_t>(image.bytesPerLine()));
        out.push_back({layer.range, view.clone(), true});
    }
    return out;
}
