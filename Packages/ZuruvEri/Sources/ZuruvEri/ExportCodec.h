#pragma once

#include "SwingModel/CodingDeclarations.h"

#include <string_view>

namespace ZuruvEri {

/// The video codec of an exported clip.
enum class ExportCodec { hevc, h264 };

/// The text the export sheet shows for the codec.
std::string_view title(ExportCodec codec);

} // namespace ZuruvEri

template <> struct SwingModel::RawEnum<ZuruvEri::ExportCodec> {
    static constexpr std::string_view typeName = "ExportCodec";
    static constexpr std::array cases = {
        std::pair{ZuruvEri::ExportCodec::hevc, std::string_view("hevc")},
        std::pair{ZuruvEri::ExportCodec::h264, std::string_view("h264")},
    };
};
