/*
 * Holds a frame size that cannot exist with a side below 1, since the constructor is private and
 * callers go through `make`.
 */
#pragma once

#include "SwingModel/CodingDeclarations.h"

#include <cstdint>
#include <optional>

namespace SwingModel {

/// A frame's size in whole pixels; both sides at least 1.
class DisplaySize {
public:
    static std::optional<DisplaySize> make(std::int64_t width, std::int64_t height);

    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }
    double aspectRatio() const
    {
        // Converted before dividing, as 1920 / 1080 in integers would give 1 instead of about
        // 1.78; the height is never zero.
        return static_cast<double>(width_) / static_cast<double>(height_);
    }

    bool operator==(const DisplaySize&) const = default;

private:
    DisplaySize(std::int64_t width, std::int64_t height) : width_(width), height_(height) {}
    std::int64_t width_;
    std::int64_t height_;
};

template <> struct Coding<DisplaySize> {
    static Json encode(const DisplaySize& s);
    static DisplaySize decode(const Decoder& d);
};

} // namespace SwingModel
