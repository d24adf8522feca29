#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace AnalysisCore {

/// The count, mean, lowest and highest of a list of values; the sum is taken in list order.
struct ValueSummary {
    std::int64_t count = 0;
    double mean = 0;
    double lowest = 0;
    double highest = 0;

    /// Nothing for an empty list.
    static std::optional<ValueSummary> of(const std::vector<double>& values)
    {
        if (values.empty())
            return std::nullopt;
        double sum = 0;
        for (double v : values)
            sum += v;
        return ValueSummary{static_cast<std::int64_t>(values.size()),
                            sum / static_cast<double>(values.size()),
                            *std::min_element(values.begin(), values.end()),
                            *std::max_element(values.begin(), values.end())};
    }

    bool operator==(const ValueSummary&) const = default;
};

} // namespace AnalysisCore
