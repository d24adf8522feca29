#include "AnalysisCore/ShaftFit.h"

#include <cmath>
#include <numbers>
#include <unordered_map>

namespace AnalysisCore::ShaftFit {

using SwingModel::MovedPoint;
using SwingModel::NormalizedPoint;

namespace {

constexpr double radiansPerDegree = std::numbers::pi / 180.0;

/// Moved points bucketed in square cells of the aspect-scaled plane, to answer "is there a point
/// near here" without scanning the whole mask for every probe.
class PointGrid {
public:
    PointGrid(const std::vector<MovedPoint>& points, double aspectRatio, double cell)
        : cell_(cell < 1e-6 ? 1e-6 : cell)
    {
        for (const auto& moved : points) {
            const Scaled p{moved.point.x * aspectRatio, moved.point.y};
            cells_[key(column(p.x), row(p.y))].push_back(p);
        }
    }

    /// `x` is already scaled by the aspect ratio. Complete for radii up to half the cell size.
    bool hasPoint(double nearX, double y, double within) const
    {
        const std::int64_t c = column(nearX);
        const std::int64_t r = row(y);
        const double limit = within * within;
        for (std::int64_t dc = -1; dc <= 1; ++dc)
            for (std::int64_t dr = -1; dr <= 1; ++dr) {
                auto it = cells_.find(key(c + dc, r + dr));
                if (it == cells_.end())
                    continue;
                for (const auto& p : it->second) {
                    const double dx = p.x - nearX;
                    const double dy = p.y - y;
                    if (dx * dx + dy * dy <= limit)
                        return true;
                }
            }
        return false;
    }

private:
    struct Scaled {
        double x;
        double y;
    };

    // Floor, not truncation: cells left of or above the origin must not merge with cell 0.
    std::int64_t column(double x) const { return static_cast<std::int64_t>(std::floor(x / cell_)); }
    std::int64_t row(double y) const { return static_cast<std::int64_t>(std::floor(y / cell_)); }

    static std::uint64_t key(std::int64_t column, std::int64_t row)
    {
        return (static_cast<std::uint64_t>(column) << 32) |
               static_cast<std::uint32_t>(static_cast<std::uint64_t>(row));
    }

    double cell_;
    std::unordered_map<std::uint64_t, std::vector<Scaled>> cells_;
};

/// The longest stretch of the ray from (gx, gy) along `degrees` that is covered by moved points,
/// bridging up to `gapTolerance` missed probes.
double raySupport(const PointGrid& grid, double gx, double gy, double degrees,
                  const Settings& settings)
{
    const double step = settings.step;
    const double end = settings.searchRadius;
    const double w = settings.corridorHalfWidth;
    // Such a ray would be probed forever.
    if (!std::isfinite(step) || !(step > 0) || !std::isfinite(end))
        return 0;

    const double c = std::cos(degrees * radiansPerDegree);
    const double n = std::sin(degrees * radiansPerDegree);
    double best = 0;
    bool open = false;
    double start = 0;
    std::int64_t misses = 0;
    for (double d = 4 * w; d < end; d += step) {
        // A step too small to move past this distance would never reach the search radius.
        if (!(d + step > d))
            return 0;
        const bool hit = grid.hasPoint(gx + c * d, gy + n * d, w);
        if (!open) {
            if (hit) {
                open = true;
                start = d;
                misses = 0;
            }
            continue;
        }
        if (hit) {
            misses = 0;
            continue;
        }
        ++misses;
        if (misses > settings.gapTolerance) {
            // The stretch ends at its last hit, `misses` probes back.
            const double length = d - static_cast<double>(misses) * step - start;
            if (length > best)
                best = length;
            open = false;
        }
    }
    // A stretch still covered when the probes run out reaches the search radius.
    if (open && end - start > best)
        best = end - start;
    return best;
}

} // namespace

double angleDistance(double a, double b)
{
    const double d = std::fmod(std::abs(a - b), 360.0);
    return d > 180 ? 360 - d : d;
}

std::optional<Shaft> fit(const std::vector<MovedPoint>& moved, const NormalizedPoint& grip,
                         double aspectRatio, const std::optional<Shaft>& previous,
                         const std::vector<double>& avoid, const Settings& settings)
{
    if (moved.empty() || !(aspectRatio > 0))
        return std::nullopt;

    const PointGrid grid(moved, aspectRatio, 2 * settings.corridorHalfWidth);
    const double gx = grip.x * aspectRatio;
    const double gy = grip.y;

    double bestSupport = 0;
    std::optional<int> bestAngle;
    for (int theta = -180; theta <= 179; ++theta) {
        if (previous && angleDistance(theta, previous->angle) > settings.maximumTurnDegrees)
            continue;
        bool avoided = false;
        for (double a : avoid)
            if (angleDistance(theta, a) < settings.avoidHalfWidth) {
                avoided = true;
                break;
            }
        if (avoided)
            continue;
        const double support = raySupport(grid, gx, gy, theta, settings);
        if (support > bestSupport) {
            bestSupport = support;
            bestAngle = theta;
        }
    }
    if (!bestAngle || bestSupport < settings.minimumSupport)
        return std::nullopt;

    const double radians = *bestAngle * radiansPerDegree;
    const NormalizedPoint head{(gx + std::cos(radians) * bestSupport) / aspectRatio,
                               gy + std::sin(radians) * bestSupport};
    return Shaft{grip, head, bestSupport, static_cast<double>(*bestAngle)};
}

} // namespace AnalysisCore::ShaftFit
