/*
 * Draws grey shapes and gradients into a canvas that keeps a continuous-tone flag beside each
 * pixel's 8-bit value. The shape methods work out a bounding area and pass a signed distance
 * function to fillField, which clips the area, samples the function at pixel centres, turns
 * distance into coverage and mixes through blend. Gradients take the parallel path through shade
 * and blendTone. The two paths differ in the flag they leave behind, and paint lands in call
 * order, so later shapes cover earlier ones.
 */
#include "raster.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vuzo::media {

namespace {

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// One pixel of antialiasing: full coverage half a pixel inside the edge,
// none half a pixel outside.
double coverageOf(double distance) { return clamp01(0.5 - distance); }

// Clamping comes before the cast because a value outside 0..255 would wrap round to an unrelated
// grey.
std::uint8_t toByte(double grey) { return static_cast<std::uint8_t>(std::lround(std::clamp(grey, 0.0, 255.0))); }

}  // namespace

GreyCanvas::GreyCanvas(int width, int height, std::uint8_t background)
    : width_(width), height_(height), grey_(static_cast<std::size_t>(width) * height, background),
      tone_(static_cast<std::size_t>(width) * height, 0) {
    if (width <= 0 || height <= 0) throw std::invalid_argument("canvas size must be positive");
}

// An area wholly off the canvas comes back with its end at or before its start, so the callers'
// loops simply do not run.
Bounds GreyCanvas::clip(Bounds b) const {
    return {std::max(b.x0, 0), std::max(b.y0, 0), std::min(b.x1, width_), std::min(b.y1, height_)};
}

void GreyCanvas::blend(int x, int y, double grey, double coverage) {
    // blendMask does not clip, so this test is what keeps a glyph hanging over the edge from
    // writing outside the buffers.
    if (!contains(x, y) || coverage <= 0.0) return;
    const std::size_t i = index(x, y);
    const double c = clamp01(coverage);
    // Black at coverage 0.25 over white gives 255 * 0.75 = 191.25, stored as 191; the flag keeps
    // its old value there, since the earlier paint still dominates.
    grey_[i] = toByte(grey_[i] * (1.0 - c) + grey * c);
    // A pixel mostly covered by flat paint is flat art from now on.
    if (c >= 0.5) tone_[i] = 0;
}

void GreyCanvas::blendTone(int x, int y, double grey, double coverage) {
    if (!contains(x, y) || coverage <= 0.0) return;
    const std::size_t i = index(x, y);
    const double c = clamp01(coverage);
    grey_[i] = toByte(grey_[i] * (1.0 - c) + grey * c);
    // The threshold mirrors the one in blend: a faint tone edge over flat art leaves the pixel
    // flat.
    if (c >= 0.5) tone_[i] = 1;
}

void GreyCanvas::fill(std::uint8_t grey) {
    std::fill(grey_.begin(), grey_.end(), grey);
    std::fill(tone_.begin(), tone_.end(), 0);
}

void GreyCanvas::fillRect(int x0, int y0, int x1, int y1, std::uint8_t grey) {
    const Bounds b = clip({x0, y0, x1, y1});
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x) {
            grey_[index(x, y)] = grey;
            tone_[index(x, y)] = 0;
        }
}

void GreyCanvas::shade(Bounds area, const ToneField& tone) {
    const Bounds b = clip(area);
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x) blendTone(x, y, tone(x + 0.5, y + 0.5));
}

void GreyCanvas::verticalGradient(Bounds area, double topGrey, double bottomGrey) {
    // Rows 0 to 239 give a span of 239, so the first row gets exactly topGrey and the last exactly
    // bottomGrey. The minimum of 1 avoids dividing by zero for a single row. The unclipped area is
    // used, so a gradient partly off the canvas keeps its slope.
    const double span = std::max(1, area.y1 - area.y0 - 1);
    shade(area, [&](double, double y) {
        const double t = clamp01((y - 0.5 - area.y0) / span);
        return topGrey + (bottomGrey - topGrey) * t;
    });
}

void GreyCanvas::fillField(Bounds area, const DistanceField& field, double grey) {
    const Bounds b = clip(area);
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x) blend(x, y, grey, coverageOf(field(x + 0.5, y + 0.5)));
}

void GreyCanvas::fillFieldTone(Bounds area, const DistanceField& field, const ToneField& tone) {
    const Bounds b = clip(area);
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x) {
            const double c = coverageOf(field(x + 0.5, y + 0.5));
            // The tone function is called only for pixels the shape touches, so it need not give
            // useful values elsewhere in the area.
            if (c > 0.0) blendTone(x, y, tone(x + 0.5, y + 0.5), c);
        }
}

void GreyCanvas::fillCircle(double cx, double cy, double radius, double grey) {
    // Coverage reaches half a pixel beyond the radius; the extra pixel on each side keeps the soft
    // edge from being cut off by the area.
    const Bounds area{static_cast<int>(std::floor(cx - radius - 1)), static_cast<int>(std::floor(cy - radius - 1)),
                      static_cast<int>(std::ceil(cx + radius + 1)), static_cast<int>(std::ceil(cy + radius + 1))};
    fillField(area, [=](double x, double y) { return circleDistance(x, y, cx, cy, radius); }, grey);
}

void GreyCanvas::strokeCircle(double cx, double cy, double radius, double lineWidth, double grey) {
    const double outer = radius + lineWidth / 2 + 1;
    const Bounds area{static_cast<int>(std::floor(cx - outer)), static_cast<int>(std::floor(cy - outer)),
                      static_cast<int>(std::ceil(cx + outer)), static_cast<int>(std::ceil(cy + outer))};
    // Taking the absolute distance to the circle turns the disc into a ring. With radius 10 and
    // lineWidth 4, a point 9 from the centre gives |-1| - 2 = -1, inside the band from 8 to 12.
    fillField(
        area, [=](double x, double y) { return std::abs(circleDistance(x, y, cx, cy, radius)) - lineWidth / 2; },
        grey);
}

void GreyCanvas::fillRoundRect(double x0, double y0, double x1, double y1, double radius, double grey) {
    const Bounds area{static_cast<int>(std::floor(x0 - 1)), static_cast<int>(std::floor(y0 - 1)),
                      static_cast<int>(std::ceil(x1 + 1)), static_cast<int>(std::ceil(y1 + 1))};
    fillField(area, [=](double x, double y) { return roundRectDistance(x, y, x0, y0, x1, y1, radius); }, grey);
}

// The distance is to the nearest point of the segment, ends included, so lines get round caps that
// reach half the line width past a and b.
void GreyCanvas::strokeLine(Point a, Point b, double lineWidth, double grey) {
    const Point ends[] = {a, b};
    fillField(
        boundsOf(ends, lineWidth / 2 + 1),
        [=](double x, double y) { return segmentDistance(x, y, a, b) - lineWidth / 2; }, grey);
}

void GreyCanvas::fillPolygon(std::span<const Point> points, double grey) {
    // Besides having no area, an empty list would leave boundsOf with its 1e30 starting values,
    // which do not fit an int.
    if (points.size() < 3) return;
    const std::vector<Point> copy(points.begin(), points.end());
    fillField(boundsOf(points, 1), [&copy](double x, double y) { return polygonDistance(x, y, copy); }, grey);
}

void GreyCanvas::blendMask(int x, int y, int maskWidth, int maskHeight, std::span<const std::uint8_t> mask,
                           int pitch, double grey) {
    for (int row = 0; row < maskHeight; ++row)
        for (int col = 0; col < maskWidth; ++col) {
            // The pitch is the distance in bytes between row starts and may exceed maskWidth. The
            // span is not checked, so it must reach the last pixel of the last row.
            const std::uint8_t m = mask[static_cast<std::size_t>(row) * pitch + col];
            if (m != 0) blend(x + col, y + row, grey, m / 255.0);
        }
}

double circleDistance(double x, double y, double cx, double cy, double radius) {
    return std::hypot(x - cx, y - cy) - radius;
}

// Shrinks the rectangle by the radius, measures the distance to that inner box, then subtracts the
// radius to round the corners. For 0,0 to 20,10 with radius 2 the half sizes are 8 and 3: the
// corner (20,10) has qx = qy = 2 and gives 2.83 - 2 = 0.83, outside, while (10,0) gives exactly 0.
double roundRectDistance(double x, double y, double x0, double y0, double x1, double y1, double radius) {
    const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const double hx = (x1 - x0) / 2 - radius, hy = (y1 - y0) / 2 - radius;
    const double qx = std::abs(x - cx) - hx, qy = std::abs(y - cy) - hy;
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
}

double segmentDistance(double x, double y, Point a, Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double lengthSquared = dx * dx + dy * dy;
    // Clamping t holds the nearest point between the ends; a segment of zero length falls back to
    // the distance from a.
    const double t = lengthSquared > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / lengthSquared, 0.0, 1.0) : 0.0;
    return std::hypot(x - (a.x + t * dx), y - (a.y + t * dy));
}

double polygonDistance(double x, double y, std::span<const Point> points) {
    // Distance to the nearest edge, signed by the even-odd crossing rule.
    double nearest = 1e30;
    bool inside = false;
    // Starting j at the last point makes the first edge the one that closes the polygon, so
    // callers need not repeat the first point.
    for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
        const Point a = points[j], b = points[i];
        nearest = std::min(nearest, segmentDistance(x, y, a, b));
        // Counts edges crossed by a ray going right from the point. The strict comparison on both
        // ends counts a shared vertex once and skips horizontal edges, which would otherwise
        // divide by zero.
        if ((b.y > y) != (a.y > y) && x < (a.x - b.x) * (y - b.y) / (a.y - b.y) + b.x) inside = !inside;
    }
    return inside ? -nearest : nearest;
}

Bounds boundsOf(std::span<const Point> points, double margin) {
    double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
    for (const Point& p : points) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    // Rounds outwards so no touched pixel is lost: x from 2.3 to 8 with margin 1 becomes 1 to 9.
    return {static_cast<int>(std::floor(x0 - margin)), static_cast<int>(std::floor(y0 - margin)),
            static_cast<int>(std::ceil(x1 + margin)), static_cast<int>(std::ceil(y1 + margin))};
}

}  // namespace vuzo::media
