// The five song covers. The song screen puts its frame and texts over the
// lower part (from y = 115), so the art and the song's title and author live
// above it and the framed panel stays white.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <string>

#include "media_map.h"
#include "noise.h"
#include "picture_designs.h"
#include "screen_layout.h"

namespace vuzo::media {

namespace {

using namespace layout;

constexpr double kPi = std::numbers::pi;
constexpr Bounds kArt{0, 0, kScreenWidth, kFrameTop};

struct CoverText {
    std::string title;
    std::string author;
};

// The index is not checked; each cover passes its own fixed position, 0 to 4, in the catalogue.
CoverText coverText(int song) {
    return {std::string(kCatalogue[song].title), std::string(kCatalogue[song].author)};
}

// Each cover calls this last, so art that spills below kFrameTop is painted over. The black
// rectangle shows as a border because the white panel is laid on top of it. The + 1 turns the
// layout's inclusive right and bottom edges into the exclusive ends fillRect takes.
void drawPanel(GreyCanvas& canvas, std::uint8_t surround) {
    canvas.fillRect(0, kFrameTop, kScreenWidth, kScreenHeight, surround);
    canvas.fillRect(kFrameLeft, kFrameTop, kFrameRight + 1, kFrameBottom + 1, kBlack);
    canvas.fillRect(kPanelLeft, kPanelTop, kPanelRight + 1, kPanelBottom + 1, kWhite);
}

// ---- 0: Black Yellow: hazard stripes round a heavy title plate ------------

GreyCanvas blackYellowCover(const TextRenderer& text) {
    GreyCanvas canvas;
    const std::uint8_t yellow = greyLevel(12);
    canvas.fillRect(0, 0, kScreenWidth, kFrameTop, kBlack);
    // Diagonal warning stripes, 16 px wide.
    canvas.fillField(
        kArt,
        [](double x, double y) {
            // The pattern repeats every 32 px along a row, and negative values are inside a
            // stripe: u = 4 gives -4 and is yellow, u = 24 gives 8 and stays black. The added 1000
            // keeps the argument positive, as fmod takes its sign.
            const double u = std::fmod(x + y + 1000.0, 32.0);
            return std::abs(u - 8.0) - 8.0;
        },
        yellow);
    const CoverText t = coverText(0);
    const int titleSize = text.fitSize(t.title, FontWeight::Bold, 36, 236);
    const double titleWidth = text.measure(t.title, FontWeight::Bold, titleSize);
    // Half the title's width plus 18 px of margin, with the title counted as at least 150 wide so
    // that the author's line has room too. A title 200 px wide gives 118, so the plate runs from x
    // = 42 to 278.
    const double plateHalf = std::max(titleWidth, 150.0) / 2 + 18;
    canvas.fillRoundRect(160 - plateHalf - 4, 14, 160 + plateHalf + 4, 102, 10, yellow);
    canvas.fillRoundRect(160 - plateHalf, 18, 160 + plateHalf, 98, 7, kBlack);
    text.drawCentred(canvas, 160, 60, t.title, FontWeight::Bold, titleSize, yellow);
    // The author under a short bar, like a label on a crate.
    canvas.fillRect(160 - 30, 70, 160 + 30, 73, greyLevel(7));
    text.drawCentred(canvas, 160, 91, t.author, FontWeight::Regular, 15, kWhite);
    drawPanel(canvas, kBlack);
    return canvas;
}

// ---- 1: MarchaImperial: a night sky over a dark planet, and chevrons ------

void drawStars(GreyCanvas& canvas, Bounds area, Bounds keepClear, int count, std::uint64_t seed) {
    Random random(seed);
    for (int i = 0; i < count; ++i) {
        // Separate declarators are evaluated left to right, unlike function arguments, so x takes
        // the first number on every compiler. A star in the clear area is skipped, not moved:
        // count is an upper limit. It also uses two numbers instead of three, so changing that
        // area alters the stars that follow.
        const double x = random.uniform(area.x0, area.x1), y = random.uniform(area.y0, area.y1);
        if (x >= keepClear.x0 && x < keepClear.x1 && y >= keepClear.y0 && y < keepClear.y1) continue;
        const double brightness = random.uniform();
        // About 7 in 100 stars become small discs. The rest are single pixels with greys from 140
        // to about 247.
        if (brightness > 0.93)
            canvas.fillCircle(x, y, 1.3, kWhite);
        else
            canvas.blend(static_cast<int>(x), static_cast<int>(y), 140 + 115 * brightness, 1.0);
    }
}

void drawChevrons(GreyCanvas& canvas, double cx, double cy, double grey) {
    // Three rank chevrons pointing up.
    for (int i = 0; i < 3; ++i) {
        // Centres the group on cy: for cy = 44 the three sit at 35, 44 and 53. Each tip is 9 px
        // above its ends, as y grows downwards.
        const double y = cy + (i - 1) * 9.0;
        canvas.strokeLine({cx - 13, y + 7}, {cx, y - 2}, 3.4, grey);
        canvas.strokeLine({cx, y - 2}, {cx + 13, y + 7}, 3.4, grey);
    }
}

GreyCanvas marchaCover(const TextRenderer& text) {
    GreyCanvas canvas;
    canvas.verticalGradient(kArt, 2, 30);
    drawStars(canvas, {0, 0, kScreenWidth, 90}, {44, 24, 276, 82}, 190, 1977);
    // A planet's dark limb rising from below, lit along its rim.
    const double pcx = 160, pcy = 470, pr = 395;
    canvas.fillFieldTone(
        kArt, [=](double x, double y) { return circleDistance(x, y, pcx, pcy, pr); },
        [=](double x, double y) {
            // Depth is measured inwards from the rim. The tone is 158 at the rim, about 80 three
            // pixels in, and settles towards 20 as both glows fade.
            const double depth = pr - std::hypot(x - pcx, y - pcy);
            return 20 + 120 * std::exp(-depth / 3.0) + 18 * std::exp(-depth / 25.0);
        });
    const CoverText t = coverText(1);
    const int titleSize = text.fitSize(t.title, FontWeight::Bold, 30, 220);
    // The black copy, 1 px right and 2 px down, has to come before the white one to read as its
    // shadow.
    text.drawCentred(canvas, 161, 53, t.title, FontWeight::Bold, titleSize, kBlack);
    text.drawCentred(canvas, 160, 51, t.title, FontWeight::Bold, titleSize, kWhite);
    // The author spaced out like an inscription.
    std::string spaced;
    // Turns "StarWars" into "S T A R W A R S". It works byte by byte, so it suits ASCII names
    // only.
    for (char c : t.author) {
        if (!spaced.empty()) spaced += ' ';
        spaced += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    text.drawCentred(canvas, 160, 76, spaced, FontWeight::Regular, 12, greyLevel(11));
    drawChevrons(canvas, 26, 44, greyLevel(10));
    drawChevrons(canvas, 294, 44, greyLevel(10));
    drawPanel(canvas, greyLevel(1));
    return canvas;
}

// ---- 2: Summer: a big sun over the sea -------------------------------------

GreyCanvas summerCover(const TextRenderer& text) {
    GreyCanvas canvas;
    const double sx = 262, sy = 46;
    // Rays: alternating light wedges round the sun.
    canvas.fillRect(0, 0, kScreenWidth, kFrameTop, greyLevel(14));
    canvas.fillField(
        kArt,
        [=](double x, double y) {
            const double angle = std::atan2(y - sy, x - sx);
            const double r = std::hypot(x - sx, y - sy);
            // The angle becomes a position among 24 sectors, and the fraction is the place within
            // one. atan2 gives -12 to 12 here, so adding 24.25 keeps fmod's argument positive; the
            // quarter turns the pattern slightly.
            const double sector = std::fmod(angle / (2 * kPi) * 24 + 24.25, 1.0);
            // Multiplying by the sector's arc length turns the fraction into pixels, which keeps
            // the edges equally sharp at any radius. At r = 48 a sector is about 12.6 px long, and
            // its middle gives -3.1, well inside a ray.
            return (std::abs(sector - 0.5) - 0.25) * (2 * kPi * r / 24);
        },
        greyLevel(12));
    canvas.fillCircle(sx, sy, 34, greyLevel(10));
    canvas.fillCircle(sx, sy, 30, greyLevel(15));
    // Three rolling waves along the bottom.
    for (int wave = 0; wave < 3; ++wave) {
        // Baselines fall at 88, 97 and 106, and each darker wave covers the lower part of the one
        // before. The field starts 10 px higher to leave room for the 3.5 px crests. The last
        // wave's level 3 is also the panel's surround, so the sea runs on below.
        const double base = 88 + wave * 9.0;
        canvas.fillField(
            {0, static_cast<int>(base) - 10, kScreenWidth, kFrameTop},
            [=](double x, double y) { return (base + 3.5 * std::sin(x / 17.0 + wave * 1.9)) - y; },
            greyLevel(9 - wave * 3));
    }
    const CoverText t = coverText(2);
    text.draw(canvas, 20, 54, t.title, FontWeight::Bold, 42, greyLevel(1));
    text.draw(canvas, 23, 76, t.author, FontWeight::Regular, 16, greyLevel(4));
    drawPanel(canvas, greyLevel(3));
    return canvas;
}

// ---- 3: vivir mi vida: bunting, confetti and maracas ----------------------

void drawMaraca(GreyCanvas& canvas, Point head, double angle, double shade) {
    // A round head on a short handle, with a band of stripes.
    const double c = std::cos(angle), s = std::sin(angle);
    // (c, s) is a unit vector along the handle. With y downwards, an angle of 1.95 from (28, 62)
    // ends near (16, 92), down and a little to the left.
    const Point handleEnd{head.x + 32 * c, head.y + 32 * s};
    canvas.strokeLine(head, handleEnd, 5.5, greyLevel(2));
    canvas.fillCircle(head.x, head.y, 14.5, greyLevel(2));
    canvas.fillCircle(head.x, head.y, 12.8, shade);
    for (int band = -1; band <= 1; band += 2) {
        // Each stripe is centred 5 px from the head's centre along the handle and reaches 11.5 px
        // to both sides across it. Its ends are then about 12.5 px out, still within the 12.8 px
        // disc.
        const Point a{head.x + band * 5 * c - 11.5 * s, head.y + band * 5 * s + 11.5 * c};
        const Point b{head.x + band * 5 * c + 11.5 * s, head.y + band * 5 * s - 11.5 * c};
        canvas.strokeLine(a, b, 2.6, greyLevel(2));
    }
}

GreyCanvas vivirCover(const TextRenderer& text) {
    GreyCanvas canvas;
    canvas.fillRect(0, 0, kScreenWidth, kFrameTop, greyLevel(11));
    // The fixed seed repeats the same confetti each run. Adding or reordering a draw in the loop
    // changes all the pieces after it.
    Random random(2024);
    // Confetti first, so the bunting and the title sit on top of it.
    for (int i = 0; i < 80; ++i) {
        const double x = random.uniform(0, kScreenWidth), y = random.uniform(0, kFrameTop);
        const double r = random.uniform(1.5, 3.2);
        const int shade = random.below(3);
        canvas.fillCircle(x, y, r, greyLevel(shade == 0 ? 15 : shade == 1 ? 7 : 13));
    }
    // A string of flags sagging between the top corners.
    auto stringY = [](double x) {
        // u runs from -1 to 1 across the screen, so the parabola hangs from y = 3 at the edges to
        // 16 in the middle.
        const double u = (x - 160) / 160;
        return 3 + 13 * (1 - u * u);
    };
    for (double x = 0; x < kScreenWidth; x += 2)
        canvas.strokeLine({x, stringY(x)}, {x + 2, stringY(x + 2)}, 1.2, greyLevel(3));
    const int flags = 12;
    for (int f = 0; f < flags; ++f) {
        // Flags start 312 / 12 = 26 px apart and are 20 wide, leaving 6 px between them; the last
        // spans 290 to 310.
        const double x0 = 4 + f * (kScreenWidth - 8.0) / flags, x1 = x0 + 20;
        const double y0 = stringY(x0), y1 = stringY(x1);
        // Both upper corners lie on the string, so flags near the sides tilt with it, and the
        // point hangs 17 px below their midpoint.
        const Point flag[] = {{x0, y0}, {x1, y1}, {(x0 + x1) / 2, (y0 + y1) / 2 + 17}};
        canvas.fillPolygon(flag, greyLevel(f % 3 == 0 ? 2 : f % 3 == 1 ? 15 : 6));
    }
    drawMaraca(canvas, {28, 62}, 1.95, greyLevel(15));
    drawMaraca(canvas, {292, 62}, 1.2, greyLevel(7));
    const CoverText t = coverText(3);
    const int titleSize = text.fitSize(t.title, FontWeight::Bold, 38, 220);
    text.drawCentred(canvas, 162, 74, t.title, FontWeight::Bold, titleSize, greyLevel(15));
    text.drawCentred(canvas, 160, 72, t.title, FontWeight::Bold, titleSize, greyLevel(0));
    text.drawCentred(canvas, 160, 97, t.author, FontWeight::Bold, 15, greyLevel(3));
    drawPanel(canvas, greyLevel(6));
    return canvas;
}

// ---- 4: wild Ones: a burst of rays and a lightning bolt --------------------

GreyCanvas wildOnesCover(const TextRenderer& text) {
    GreyCanvas canvas;
    const double bx = 250, by = 58;
    canvas.fillRect(0, 0, kScreenWidth, kFrameTop, greyLevel(1));
    canvas.fillField(
        kArt,
        [=](double x, double y) {
            const double angle = std::atan2(y - by, x - bx);
            const double r = std::hypot(x - bx, y - by);
            // As with the sun's rays, but with 18 sectors. The 0.22 below makes each ray 44% of
            // its sector, a little narrower than the gap.
            const double sector = std::fmod(angle / (2 * kPi) * 18 + 18.0, 1.0);
            return (std::abs(sector - 0.5) - 0.22) * (2 * kPi * r / 18);
        },
        greyLevel(4));
    const Point bolt[] = {{262, 4}, {226, 62}, {248, 62}, {232, 111}, {284, 44}, {259, 44}, {282, 4}};
    // The bolt's points moved by (6, 4); a change to one list has to be repeated in the other. Its
    // lowest point reaches y = 115, where the panel covers it.
    const Point shadow[] = {{268, 8}, {232, 66}, {254, 66}, {238, 115}, {290, 48}, {265, 48}, {288, 8}};
    canvas.fillPolygon(shadow, kBlack);
    canvas.fillPolygon(bolt, kWhite);
    const CoverText t = coverText(4);
    const int titleSize = text.fitSize(t.title, FontWeight::Bold, 44, 200);
    text.draw(canvas, 21, 63, t.title, FontWeight::Bold, titleSize, kBlack);
    text.draw(canvas, 18, 60, t.title, FontWeight::Bold, titleSize, kWhite);
    // A torn strip under the title for the author.
    const Point strip[] = {{14, 70}, {150, 67}, {146, 90}, {16, 93}};
    canvas.fillPolygon(strip, greyLevel(13));
    text.draw(canvas, 24, 86, t.author, FontWeight::Bold, 15, kBlack);
    drawPanel(canvas, greyLevel(1));
    return canvas;
}

}  // namespace

GreyCanvas renderCover(const TextRenderer& text, int song) {
    // Takes the position in the catalogue, counted from 0, so cover1 is song 0. Any value outside
    // 0 to 3 draws the last cover.
    switch (song) {
    case 0: return blackYellowCover(text);
    case 1: return marchaCover(text);
    case 2: return summerCover(text);
    case 3: return vivirCover(text);
    default: return wildOnesCover(text);
    }
}

}  // namespace vuzo::media
