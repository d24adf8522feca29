#pragma once

#include "SwingModel/CodingDeclarations.h"

#include <string_view>

namespace ZuruvEri {

/// The file container of an exported clip.
enum class ExportContainer { mov, mp4 };

/// The text the export sheet shows for the container.
std::string_view title(ExportContainer container);
/// The file name extension, without the dot.
std::string_view fileExtension(ExportContainer container);

} // namespace ZuruvEri

template <> struct SwingModel::RawEnum<ZuruvEri::ExportContainer> {
    static constexpr std::string_view typeName = "ExportContainer";
    static constexpr std::array cases = {
        std::pair{ZuruvEri::ExportContainer::mov, std::string_view("mov")},
        std::pair{ZuruvEri::ExportContainer::mp4, std::string_view("mp4")},
    };
};
