/*
 * Finds the annotation or point under a position. Every test converts normalised points to Scaled
 * first, so one tolerance means the same distance in both directions. `topmost` combines the point
 * test with `isBodyHit`, which picks an outline test by kind, and `handleIndex` looks only at the
 * points of one annotation.
 */
#include "AnalysisCore/AnnotationHitTest.h"

#include "AnalysisCore/AnnotationGeometry.h"

#include <algorithm>
#include <cmath>

namespace AnalysisCore::AnnotationHitTest {

using SwingModel::Annotation;
using SwingModel::NormalizedPoint;

namespace {

/// A point of the picture plane: x in frame heights.
struct Scaled {
    double x;
    double y;
};

Scaled scaled(const NormalizedPoint& p, double aspectRatio)
{
    return {aspectRatio * p.x, p.y};
}

double distance(Scaled a, Scaled b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Projects q onto the line through a and b, then clamps the position t to the segment so that
// beyond an end the distance is to that end. With a (0, 0), b (2, 0) and q (3, 1), t is 1.5,
// becomes 1, and the distance is the square root of 2.
double distanceToSegment(Scaled q, Scaled a, Scaled b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double lengthSquared = dx * dx + dy * dy;
    // Coinciding ends would make the division below 0 by 0, so the segment is treated as a point.
    if (lengthSquared <= 0)
        return distance(q, a);
    double t = ((q.x - a.x) * dx + (q.y - a.y) * dy) / lengthSquared;
    if (t > 1)
        t = 1;
    else if (t <= 0)
        t = 0;
    return distance(q, {a.x + t * dx, a.y + t * dy});
}

bool segmentHit(Scaled q, Scaled a, Scaled b, double tolerance)
{
    return distanceToSegment(q, a, b) <= tolerance;
}

// Looks at the points whatever the kind, so a press on a circle's centre counts here although
// `isBodyHit` tests only its ring.
bool hasPointWithin(const Annotation& annotation, const NormalizedPoint& at, double aspectRatio,
                    double tolerance)
{
    const Scaled q = scaled(at, aspectRatio);
    return std::any_of(annotation.points.begin(), annotation.points.end(), [&](const auto& p) {
        return distance(q, scaled(p, aspectRatio)) <= tolerance;
    });
}

} // namespace

bool isBodyHit(const Annotation& annotation, const NormalizedPoint& at, double aspectRatio,
               double tolerance)
{
    const auto& points = annotation.points;
    const Scaled q = scaled(at, aspectRatio);
    // Does no bounds check: each case below must test the number of points before calling it.
    auto p = [&](std::size_t i) { return scaled(points[i], aspectRatio); };

    switch (annotation.kind) {
    case Annotation::Kind::line:
    case Annotation::Kind::planeLine:
        return points.size() >= 2 && segmentHit(q, p(0), p(1), tolerance);
    case Annotation::Kind::angle:
        return points.size() >= 3 &&
               (segmentHit(q, p(0), p(1), tolerance) || segmentHit(q, p(1), p(2), tolerance));
    case Annotation::Kind::circle: {
        if (points.size() < 2)
            return false;
        // `radius` answers in frame widths; multiplying by the aspect ratio turns that into frame
        // heights, the unit of `distance`.
        const double rim =
            aspectRatio * AnnotationGeometry::radius(points[0], points[1], aspectRatio);
        // Only the ring counts. With a rim of 0.2 and a tolerance of 0.02, a press 0.21 from the
        // centre hits and one 0.1 from it misses.
        return std::abs(distance(q, p(0)) - rim) <= tolerance;
    }
    case Annotation::Kind::rect: {
        if (points.size() < 2)
            return false;
        // The two points are opposite corners in either order, so the sides are sorted out by
        // minimum and maximum.
        const Scaled a = p(0);
        const Scaled b = p(1);
        const double minX = std::min(a.x, b.x);
        const double maxX = std::max(a.x, b.x);
        const double minY = std::min(a.y, b.y);
        const double maxY = std::max(a.y, b.y);
        return segmentHit(q, {minX, minY}, {maxX, minY}, tolerance) ||
               segmentHit(q, {maxX, minY}, {maxX, maxY}, tolerance) ||
               segmentHit(q, {maxX, maxY}, {minX, maxY}, tolerance) ||
               segmentHit(q, {minX, maxY}, {minX, minY}, tolerance);
    }
    case Annotation::Kind::freehand:
        if (points.size() < 2)
            return false;
        for (std::size_t i = 1; i < points.size(); ++i)
            if (segmentHit(q, p(i - 1), p(i), tolerance))
                return true;
        return false;
    case Annotation::Kind::text:
    case Annotation::Kind::guide:
        return !points.empty() && distance(q, p(0)) <= tolerance;
    case Annotation::Kind::pinnedStill:
        return false;
    }
    return false;
}

std::optional<std::int64_t> handleIndex(const NormalizedPoint& near, const Annotation& of,
                                        double aspectRatio, double tolerance)
{
    const Scaled q = scaled(near, aspectRatio);
    std::optional<std::int64_t> best;
    double bestDistance = 0;
    for (std::size_t i = 0; i < of.points.size(); ++i) {
        const double d = distance(q, scaled(of.points[i], aspectRatio));
        // The strict comparison keeps the lowest index on a tie. `best` must be tested first,
        // because bestDistance starts at 0 and no distance is below that.
        if (d <= tolerance && (!best || d < bestDistance)) {
            best = static_cast<std::int64_t>(i);
            bestDistance = d;
        }
    }
    return best;
}

std::optional<Annotation> topmost(const std::vector<Annotation>& in, const NormalizedPoint& at,
                                  double aspectRatio, double tolerance)
{
    // Walks from the end of the list and gives each annotation both tests before going on, so an
    // outline hit on a later annotation beats a point hit on an earlier one.
    for (auto it = in.rbegin(); it != in.rend(); ++it)
        if (hasPointWithin(*it, at, aspectRatio, tolerance) ||
            isBodyHit(*it, at, aspectRatio, tolerance))
            return *it;
    return std::nullopt;
}

} // namespace AnalysisCore::AnnotationHitTest
