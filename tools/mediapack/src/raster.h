// A grey canvas for drawing the player's pictures at 8 bits a pixel, before
// they are brought down to the panel's 16 levels.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace vuzo::media {

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 240;

// The panel's 16 greys as 8-bit values: level 0 black .. 15 white. Flat art
// painted in these exact values survives quantisation unchanged.
constexpr std::uint8_t greyLevel(int level) { return static_cast<std::uint8_t>(level * 17); }
constexpr std::uint8_t kBlack = greyLevel(0);
constexpr std::uint8_t kWhite = greyLevel(15);

struct Point {
    double x;
    double y;
};

// A signed distance in pixels from a pixel centre to a shape's edge:
// negative inside, positive outside. Shapes drawn from it get a one-pixel
// antialiased edge for free.
using DistanceField = std::function<double(double x, double y)>;
// A continuous-tone value (0 black .. 255 white) for a pixel centre.
using ToneField = std::function<double(double x, double y)>;

struct Bounds {
    int x0, y0, x1, y1;  // x1 and y1 exclusive
};

class GreyCanvas {
public:
    GreyCanvas(int width = kScreenWidth, int height = kScreenHeight, std::uint8_t background = kWhite);

    int width() const { return width_; }
    int height() const { return height_; }
    std::uint8_t at(int x, int y) const { return grey_[index(x, y)]; }
    // True where the pixel holds continuous tone (gradients, photos) that
    // wants dithering; false for flat art and text, which are rounded.
    bool isTone(int x, int y) const { return tone_[index(x, y)] != 0; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

    // Flat paint: `coverage` (0..1) of `grey` over what is there.
    void blend(int x, int y, double grey, double coverage);
    // Continuous tone: replaces the pixel, or mixes over it by `coverage`.
    void blendTone(int x, int y, double grey, double coverage = 1.0);

    void fill(std::uint8_t grey);
    void fillRect(int x0, int y0, int x1, int y1, std::uint8_t grey);  // x1, y1 exclusive
    void shade(Bounds area, const ToneField& tone);
    void verticalGradient(Bounds area, double topGrey, double bottomGrey);

    // Antialiased shapes, all drawn through their distance fields.
    void fillField(Bounds area, const DistanceField& field, double grey);
    void fillFieldTone(Bounds area, const DistanceField& field, const ToneField& tone);
    void fillCircle(double cx, double cy, double radius, double grey);
    void strokeCircle(double cx, double cy, double radius, double lineWidth, double grey);
    void fillRoundRect(double x0, double y0, double x1, double y1, double radius, double grey);
    void strokeLine(Point a, Point b, double lineWidth, double grey);
    void fillPolygon(std::span<const Point> points, double grey);

    // Raw 8-bit coverage mask (e.g. a rendered glyph) placed with its top
    // left corner at (x, y).
    void blendMask(int x, int y, int maskWidth, int maskHeight, std::span<const std::uint8_t> mask, int pitch,
                   double grey);

private:
    std::size_t index(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }
    Bounds clip(Bounds b) const;

    int width_;
    int height_;
    std::vector<std::uint8_t> grey_;
    std::vector<std::uint8_t> tone_;
};

// Distance fields of the basic shapes, for combining before drawing.
double circleDistance(double x, double y, double cx, double cy, double radius);
double roundRectDistance(double x, double y, double x0, double y0, double x1, double y1, double radius);
double segmentDistance(double x, double y, Point a, Point b);
double polygonDistance(double x, double y, std::span<const Point> points);
Bounds boundsOf(std::span<const Point> points, double margin);

}  // namespace vuzo::media
