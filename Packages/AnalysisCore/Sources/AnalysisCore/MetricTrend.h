#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace AnalysisCore {

/// One metric's values session by session, oldest session first.
struct MetricTrend {
    /// One session's values of a metric, one per contributing swing.
    struct Input {
        std::string sessionID;
        /// The session's title.
        std::string label;
        /// Stored-time text; sessions are ordered by comparing it as text.
        std::string capturedAt;
        std::vector<double> values;
        bool operator==(const Input&) const = default;
    };

    /// One session's statistics.
    struct Point {
        std::string sessionID;
        std::string label;
        std::string capturedAt;
        /// At least 1.
        std::int64_t count = 0;
        double mean = 0;
        double lowest = 0;
        double highest = 0;

        const std::string& id() const { return sessionID; }
        bool operator==(const Point&) const = default;
    };

    std::vector<Point> points;
    /// Sessions given that had no value.
    std::int64_t sessionsWithNothing = 0;

    /// Sessions without values are counted and dropped; the rest in `capturedAt` text order,
    /// equal texts keeping their order. Nothing when no session has a value.
    static std::optional<MetricTrend> across(const std::vector<Input>& inputs);

    /// More than one session to compare.
    bool isTrend() const { return points.size() > 1; }
    /// Some session's whole range lies strictly below another session's whole range.
    bool rangesSeparate() const;

    bool operator==(const MetricTrend&) const = default;
};

} // namespace AnalysisCore
