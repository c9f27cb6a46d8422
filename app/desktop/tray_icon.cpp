/*
 * Draws the status icon as an alpha mask. Each pixel is sampled at four points, and each point is
 * tested against two thick line segments in half-scale units. The share of points that hit sets
 * the pixel's alpha.
 */
#include "app/desktop/tray_icon.hpp"

#include <algorithm>
#include <cmath>

namespace qm::app {

namespace {

struct Point {
    double x;
    double y;
};

// Distance from `s` to the segment from `p` to `p + d`.
double distance_to_segment(Point s, Point p, Point d)
{
    // The projection onto the segment is clamped to [0, 1] so the nearest point stays on it; `d`
    // must be non-zero because its squared length divides.
    double t = ((s.x - p.x) * d.x + (s.y - p.y) * d.y) / (d.x * d.x + d.y * d.y);
    t = std::clamp(t, 0.0, 1.0);
    double dx = s.x - p.x - t * d.x;
    double dy = s.y - p.y - t * d.y;
    return std::sqrt(dx * dx + dy * dy);
}

// In icon units of 2 pixels, origin top-left, y downwards.
bool inside(Point s)
{
    // Vertical bar from (12, 3.5) to (12, 14.5) with half-width 1; horizontal bar from (3.5, 10)
    // to (12, 10) with half-width 0.75.
    if (distance_to_segment(s, { 12, 3.5 }, { 0, 11 }) <= 1.0)
        return true;
    return distance_to_segment(s, { 3.5, 10 }, { 8.5, 0 }) <= 0.75;
}

}

std::vector<uint8_t> draw_tray_icon()
{
    std::vector<uint8_t> rgba;
    rgba.reserve(k_tray_icon_size * k_tray_icon_size * 4);
    for (int r = 0; r < k_tray_icon_size; ++r) {
        for (int c = 0; c < k_tray_icon_size; ++c) {
            // Pixel c spans units c/2 to (c+1)/2, and the samples sit at its quarter and
            // three-quarter points: for c = 0, x is 0.125 and 0.375.
            double x0 = (c + 0.25) * 0.5;
            double x1 = (c + 0.75) * 0.5;
            double y0 = (r + 0.25) * 0.5;
            double y1 = (r + 0.75) * 0.5;
            int hits = 0;
            for (Point s : { Point { x0, y0 }, Point { x1, y0 }, Point { x0, y1 }, Point { x1, y1 } })
                hits += inside(s) ? 1 : 0;
            // Hits 0 to 4 give alpha 0, 64, 128, 191 and 255.
            double alpha = std::round(hits * 0.25 * 255.0);
            rgba.insert(rgba.end(), { 0, 0, 0, static_cast<uint8_t>(std::min(alpha, 255.0)) });
        }
    }
    return rgba;
}

}
