#pragma once

#include "SwingModel/CodingDeclarations.h"

#include <string>

namespace SwingModel {

/// How a video's colours are encoded, so proxies, stills and exports keep or convert them.
struct ColorInfo {
    enum class TransferFunction { sdr, hlg, pq };

    TransferFunction transferFunction = TransferFunction::sdr;
    /// The colour primaries' name, for example "ITU_R_709_2".
    std::string primaries;
    bool isDolbyVision = false;

    bool isHDR() const { return transferFunction != TransferFunction::sdr; }

    /// What is assumed when nothing else is known.
    static ColorInfo sdrBT709() { return {TransferFunction::sdr, "ITU_R_709_2", false}; }

    bool operator==(const ColorInfo&) const = default;
};

template <> struct RawEnum<ColorInfo::TransferFunction> {
    static constexpr std::string_view typeName = "TransferFunction";
    static constexpr std::array cases = {
        std::pair{ColorInfo::TransferFunction::sdr, std::string_view("sdr")},
        std::pair{ColorInfo::TransferFunction::hlg, std::string_view("hlg")},
        std::pair{ColorInfo::TransferFunction::pq, std::string_view("pq")},
    };
};

template <> struct Coding<ColorInfo> {
    static Json encode(const ColorInfo& c);
    static ColorInfo decode(const Decoder& d);
};

} // namespace SwingModel
