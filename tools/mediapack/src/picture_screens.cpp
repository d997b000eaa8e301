// The splash screen and the four main-menu backgrounds.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "icons.h"
#include "picture_designs.h"
#include "screen_layout.h"

namespace vuzo::media {

namespace {

using namespace layout;

constexpr double kPi = std::numbers::pi;

// ---- Splash ----------------------------------------------------------------

void drawSoundRings(GreyCanvas& canvas, double cx, double cy) {
    // Sound spreading out from the name: rings that fade as they widen.
    for (int ring = 0; ring < 9; ++ring) {
        const double radius = 70 + ring * 19.0;
        const double grey = 110 - ring * 10.0;
        canvas.fillFieldTone(
            {0, 0, kScreenWidth, kScreenHeight},
            [=](double x, double y) { return std::abs(circleDistance(x, y, cx, cy, radius)) - 1.1; },
            [=](double x, double y) {
                // Brighter towards the upper left, as if lit from there.
                const double angle = std::atan2(y - cy, x - cx);
                return grey * (0.65 + 0.35 * std::cos(angle + 2.3));
            });
    }
}

}  // namespace

GreyCanvas renderSplash(const TextRenderer& text) {
    GreyCanvas canvas;
    const double cx = 160, cy = 104;
    // A dark room with a soft glow behind the name.
    canvas.shade({0, 0, kScreenWidth, kScreenHeight}, [=](double x, double y) {
        const double r = std::hypot((x - cx) / 1.25, y - cy);
        return 8 + 70 * std::exp(-r * r / (2 * 70.0 * 70.0));
    });
    drawSoundRings(canvas, cx, cy);

    const int nameSize = 112;
    const double nameWidth = text.measure("Vuzo", FontWeight::Bold, nameSize);
    const double baseline = cy + text.capHeight(FontWeight::Bold, nameSize) / 2;
    // A hard shadow gives the light name an edge against the glow.
    text.draw(canvas, cx - nameWidth / 2 + 4, baseline + 5, "Vuzo", FontWeight::Bold, nameSize, kBlack);
    text.draw(canvas, cx - nameWidth / 2, baseline, "Vuzo", FontWeight::Bold, nameSize, kWhite);

    // A play mark beside the tagline ties the name to the music.
    const double tagBaseline = 206;
    const char* tagline = "tu música y tus fotos, siempre contigo";
    const double tagWidth = text.measure(tagline, FontWeight::Regular, 14);
    const double tagLeft = cx - (tagWidth + 18) / 2 + 18;
    const Point play[] = {{tagLeft - 17, tagBaseline - 11}, {tagLeft - 17, tagBaseline + 1}, {tagLeft - 6, tagBaseline - 5}};
    canvas.fillPolygon(play, greyLevel(15));
    text.draw(canvas, tagLeft, tagBaseline, tagline, FontWeight::Regular, 14, greyLevel(13));
    canvas.fillRect(static_cast<int>(cx - 90), 181, static_cast<int>(cx + 90), 182, greyLevel(8));
    return canvas;
}

namespace {

// ---- Main menu -------------------------------------------------------------

constexpr std::uint8_t kHeaderGrey = greyLevel(2);
constexpr std::uint8_t kSurroundGrey = greyLevel(3);

struct MenuItemArt {
    const char* caption;
    const char* detail;
};

constexpr MenuItemArt kMenuItems[3] = {
    {"Escuchar música", "la canción elegida, ya"},
    {"Ver canciones", "la lista de las cinco"},
    {"Ver fotos", "cuatro fotos para mirar"},
};

void drawItemIcon(GreyCanvas& canvas, int item, double cx, double cy, double size, double grey, double background) {
    switch (item) {
    case 1: drawNoteIcon(canvas, cx, cy, size, grey); break;
    case 2: drawListIcon(canvas, cx, cy, size, grey); break;
    default: drawPhotoIcon(canvas, cx, cy, size, grey, background); break;
    }
}

void drawHeaderBackground(GreyCanvas& canvas) {
    // Dark, lightening towards the panel.
    canvas.verticalGradient({0, 0, kScreenWidth, kFrameTop}, 10, 46);
}

void drawWordmark(GreyCanvas& canvas, const TextRenderer& text, double x, double baseline, int size) {
    text.draw(canvas, x, baseline, "Vuzo", FontWeight::Bold, size, kWhite);
}

void drawIdleHeader(GreyCanvas& canvas, const TextRenderer& text) {
    drawWordmark(canvas, text, 26, 66, 54);
    text.draw(canvas, 28, 90, "música  ·  canciones  ·  fotos", FontWeight::Regular, 12, greyLevel(11));
    // The three things to do, side by side and equal.
    for (int item = 1; item <= 3; ++item) {
        const double cx = 203 + (item - 1) * 41.0, cy = 50;
        canvas.fillCircle(cx, cy, 18, greyLevel(5));
        drawItemIcon(canvas, item, cx, cy, 22, greyLevel(13), greyLevel(5));
    }
}

void drawHighlightedHeader(GreyCanvas& canvas, const TextRenderer& text, int item) {
    drawWordmark(canvas, text, kScreenWidth - 16 - text.measure("Vuzo", FontWeight::Bold, 20), 28, 20);
    // Where this item sits among the three.
    for (int dot = 1; dot <= 3; ++dot) {
        const double dx = 116 + (dot - 1) * 16.0;
        if (dot == item)
            canvas.fillCircle(dx, 19, 5, kWhite);
        else
            canvas.strokeCircle(dx, 19, 4, 1.4, greyLevel(8));
    }
    // The item itself: a big icon on a white disc sending out rings, and
    // its caption.
    const double cx = 62, cy = 68;
    for (int ring = 0; ring < 3; ++ring)
        canvas.strokeCircle(cx, cy, 41 + ring * 9.0, 1.5, greyLevel(5 - ring));
    canvas.fillCircle(cx, cy, 33, kWhite);
    drawItemIcon(canvas, item, cx, cy, 40, kHeaderGrey, kWhite);
    const MenuItemArt& art = kMenuItems[item - 1];
    // The largest size that fits between the disc and the right edge.
    const int size = text.fitSize(art.caption, FontWeight::Bold, 24, kScreenWidth - 110 - 8, 14);
    text.draw(canvas, 110, 68, art.caption, FontWeight::Bold, size, kWhite);
    text.draw(canvas, 111, 89, art.detail, FontWeight::Regular, 13, greyLevel(11));
}

void drawPanel(GreyCanvas& canvas, int highlighted) {
    // Outside the frame the picture stays dark, as the header; inside it the
    // menu's white text cells must not show edges, so the panel is white.
    canvas.fillRect(0, kFrameTop, kScreenWidth, kScreenHeight, kSurroundGrey);
    canvas.fillRect(kFrameLeft, kFrameTop, kFrameRight + 1, kFrameBottom + 1, kBlack);
    canvas.fillRect(kPanelLeft, kPanelTop, kPanelRight + 1, kPanelBottom + 1, kWhite);
    if (highlighted == 0) return;

    const int row = kMenuRowY[highlighted - 1];
    // The next row's cells start 30 px down and cover the rest of this one.
    const int rowEnd = highlighted < 3 ? kMenuRowY[highlighted] : row + kMenuCellHeight;
    // A tab in the margin between the frame and the text.
    canvas.fillRect(kPanelLeft, row + 2, kMenuTextX, rowEnd - 2, greyLevel(4));
    // A pointer in the free space right of the shorter items.
    const int textEnd = kMenuTextX + kMenuTextLength[highlighted - 1] * kMenuCellWidth;
    if (textEnd < kPanelRight - 40) {
        const double cy = row + (highlighted < 3 ? 14.5 : 15.5);
        const double tip = std::max<double>(textEnd + 16, 250);
        const Point pointer[] = {{tip, cy}, {tip + 16, cy - 9}, {tip + 16, cy + 9}};
        canvas.fillPolygon(pointer, greyLevel(8));
        canvas.fillRoundRect(tip + 16, cy - 3, tip + 40, cy + 3, 3, greyLevel(8));
    }
}

}  // namespace

GreyCanvas renderMenuBackground(const TextRenderer& text, int highlighted) {
    GreyCanvas canvas;
    drawHeaderBackground(canvas);
    if (highlighted == 0)
        drawIdleHeader(canvas, text);
    else
        drawHighlightedHeader(canvas, text, highlighted);
    drawPanel(canvas, highlighted);
    return canvas;
}

}  // namespace vuzo::media
