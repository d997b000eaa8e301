/*
 * Draws three icons around a centre point, with all proportions in units of a 24th of the
 * requested size. The note and the list each hand the canvas one distance function, the minimum
 * over their parts, so overlapping parts merge into a single shape. The photo is instead painted
 * in layers, later fills covering earlier ones.
 */
#include "icons.h"

#include <algorithm>
#include <cmath>

namespace vuzo::media {

namespace {

// Distance to an ellipse tilted by `angle`, close enough to exact for the
// small, nearly round note heads.
double tiltedEllipseDistance(double x, double y, double cx, double cy, double rx, double ry, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    const double dx = x - cx, dy = y - cy;
    // Turns the offset into the ellipse's own axes and scales it to a unit circle. Multiplying by
    // the smaller radius is exact along the short axis but reads low along the long one: with
    // radii 3.6 and 2.7, one pixel past the long end gives 0.75.
    const double u = (dx * c + dy * s) / rx, v = (-dx * s + dy * c) / ry;
    return (std::hypot(u, v) - 1.0) * std::min(rx, ry);
}

// Reaches two pixels past the nominal size and rounds outwards: cx 100.5 with size 24 gives 86 to
// 115.
Bounds squareAround(double cx, double cy, double size) {
    const double half = size / 2 + 2;
    return {static_cast<int>(std::floor(cx - half)), static_cast<int>(std::floor(cy - half)),
            static_cast<int>(std::ceil(cx + half)), static_cast<int>(std::ceil(cy + half))};
}

}  // namespace

void drawNoteIcon(GreyCanvas& canvas, double cx, double cy, double size, double grey) {
    // Two beamed quavers.
    const double u = size / 24.0;
    const double headRx = 3.6 * u, headRy = 2.7 * u, tilt = -0.45;
    const Point leftHead{cx - 5.5 * u, cy + 7.5 * u}, rightHead{cx + 6.5 * u, cy + 5.5 * u};
    const double stem = 1.6 * u;
    // The right head and the right stem top both sit 2u higher than the left ones, so the stems
    // match in length and the beam slopes.
    const Point leftTop{leftHead.x + 3.0 * u, cy - 8.0 * u}, rightTop{rightHead.x + 3.0 * u, cy - 10.0 * u};
    const Point beam[] = {{leftTop.x - stem / 2, leftTop.y},
                          {rightTop.x + stem / 2, rightTop.y},
                          {rightTop.x + stem / 2, rightTop.y + 4.0 * u},
                          {leftTop.x - stem / 2, leftTop.y + 4.0 * u}};
    canvas.fillField(
        squareAround(cx, cy, size),
        [&](double x, double y) {
            double d = tiltedEllipseDistance(x, y, leftHead.x, leftHead.y, headRx, headRy, tilt);
            d = std::min(d, tiltedEllipseDistance(x, y, rightHead.x, rightHead.y, headRx, headRy, tilt));
            // The stem stops 0.5u above the head's centre, inside the ellipse, so no gap shows at
            // the join.
            d = std::min(d, segmentDistance(x, y, {leftTop.x, leftTop.y}, {leftTop.x, leftHead.y - 0.5 * u}) -
                                stem / 2);
            d = std::min(d, segmentDistance(x, y, {rightTop.x, rightTop.y}, {rightTop.x, rightHead.y - 0.5 * u}) -
                                stem / 2);
            d = std::min(d, polygonDistance(x, y, beam));
            return d;
        },
        grey);
}

void drawListIcon(GreyCanvas& canvas, double cx, double cy, double size, double grey) {
    // Three lines, each a bullet and a bar, like the song list.
    const double u = size / 24.0;
    canvas.fillField(
        squareAround(cx, cy, size),
        [&](double x, double y) {
            double d = 1e9;
            for (int row = 0; row < 3; ++row) {
                const double ry = cy + (row - 1) * 8.0 * u;
                d = std::min(d, circleDistance(x, y, cx - 8.5 * u, ry, 2.3 * u));
                // The middle bar is shorter. With its 1.6u round end an outer bar reaches 12.1u,
                // slightly beyond half the size, which the margin in squareAround takes up at
                // ordinary sizes.
                const double barEnd = cx + (row == 1 ? 7.0 : 10.5) * u;
                d = std::min(d, segmentDistance(x, y, {cx - 3.5 * u, ry}, {barEnd, ry}) - 1.6 * u);
            }
            return d;
        },
        grey);
}

void drawPhotoIcon(GreyCanvas& canvas, double cx, double cy, double size, double grey, double background) {
    // A framed landscape: mountains and a sun.
    const double u = size / 24.0;
    const double x0 = cx - 11 * u, x1 = cx + 11 * u, y0 = cy - 8.5 * u, y1 = cy + 8.5 * u;
    canvas.fillRoundRect(x0, y0, x1, y1, 2.5 * u, grey);
    // Must follow the outer fill: it covers all but a rim 2u thick, so background has to match
    // what lies behind the icon.
    canvas.fillRoundRect(x0 + 2 * u, y0 + 2 * u, x1 - 2 * u, y1 - 2 * u, 1.0 * u, background);
    const Point mountains[] = {{x0 + 2 * u, y1 - 2 * u}, {cx - 3 * u, cy - 2 * u}, {cx + 1 * u, cy + 2.5 * u},
                               {cx + 4.5 * u, cy - 0.5 * u}, {x1 - 2 * u, y1 - 2.5 * u}, {x1 - 2 * u, y1 - 2 * u}};
    canvas.fillPolygon(mountains, grey);
    // Spans cy - 6.5u to cy - 2.5u, touching the rim's inner edge and clearing the right-hand peak
    // by 2u.
    canvas.fillCircle(cx + 4.5 * u, cy - 4.5 * u, 2.0 * u, grey);
}

}  // namespace vuzo::media
