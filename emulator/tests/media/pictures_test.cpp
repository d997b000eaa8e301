// The designs against the screens that show them: what the firmware draws
// over a picture must land on quiet ground, and each picture must do its job.
#include "pictures.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "dither.h"

namespace vuzo::media {
namespace {

// Inside the firmware's frame lcd_draw_box(10, 115, 310, 230, BLACK, 5).
constexpr int kInsideLeft = 15, kInsideTop = 120, kInsideRight = 305, kInsideBottom = 225;
constexpr int kWhiteIndex = 15;

const TextRenderer& text() {
    static const TextRenderer renderer;
    return renderer;
}

IndexImage picture(const std::string& name) { return quantise(renderPicture(name, text())); }

// Menu items in the doubled font at x = 20: rows and text widths.
struct MenuRow {
    int y, end, textEnd;
};
constexpr MenuRow kRows[3] = {{120, 150, 20 + 18 * 16}, {150, 180, 20 + 13 * 16}, {180, 212, 20 + 9 * 16}};

TEST(MediaToolPictures, UnknownNamesAreRejected) {
    EXPECT_THROW(renderPicture("BlackAndYellow", text()), std::invalid_argument);  // a song
    EXPECT_THROW(renderPicture("velmo", text()), std::invalid_argument);
}

TEST(MediaToolPictures, SongListAndCoversKeepTheFramedPanelWhite) {
    // velmoPrincipal is also the song list, whose rows are not cells of the
    // doubled font; covers carry the song screen's labels.
    for (const char* name :
         {"velmoPrincipal", "blackAndYellowMini", "starWarsMINI", "dunmarPerlakMINI", "lisGarbentMINI", "wildOnesMINI"}) {
        const IndexImage image = picture(name);
        int marked = 0;
        for (int y = kInsideTop; y <= kInsideBottom; ++y)
            for (int x = kInsideLeft; x <= kInsideRight; ++x) marked += image.at(x, y) != kWhiteIndex;
        EXPECT_EQ(marked, 0) << name;
    }
}

TEST(MediaToolPictures, EachHighlightedMenuMarksOnlyItsOwnItem) {
    const char* names[3] = {"playMusic", "albunes", "verFotos"};
    for (int item = 1; item <= 3; ++item) {
        const IndexImage image = picture(names[item - 1]);
        int ownMarks = 0, strayMarks = 0;
        for (int y = kInsideTop; y <= kInsideBottom; ++y)
            for (int x = kInsideLeft; x <= kInsideRight; ++x) {
                if (image.at(x, y) == kWhiteIndex) continue;
                const MenuRow& row = kRows[item - 1];
                const bool besideOwnText = y >= row.y && y < row.end && (x < 20 || x >= row.textEnd);
                (besideOwnText ? ownMarks : strayMarks) += 1;
            }
        EXPECT_GT(ownMarks, 40) << names[item - 1] << " does not mark item " << item;
        EXPECT_EQ(strayMarks, 0) << names[item - 1] << " draws where the menu's texts go";
    }
}

TEST(MediaToolPictures, TheFourMenuBackgroundsDifferInTheirArt) {
    const char* names[] = {"velmoPrincipal", "playMusic", "albunes", "verFotos"};
    IndexImage images[4];
    for (int i = 0; i < 4; ++i) images[i] = picture(names[i]);
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b) {
            int different = 0;
            for (int y = 0; y < 115; ++y)
                for (int x = 0; x < kScreenWidth; ++x) different += images[a].at(x, y) != images[b].at(x, y);
            EXPECT_GT(different, 1000) << names[a] << " and " << names[b];
        }
}

TEST(MediaToolPictures, PhotosUseTheWholeGreyRange) {
    for (const char* name : {"tokSelvens", "starWars", "dunmarPerlak", "blackAndYellow"}) {
        const IndexImage image = picture(name);
        std::set<int> levels(image.index.begin(), image.index.end());
        EXPECT_GE(levels.size(), 15u) << name;
        EXPECT_LE(*levels.begin(), 1) << name;
        EXPECT_GE(*levels.rbegin(), 14) << name;
        // Dithered, not posterised: most small neighbourhoods mix levels.
        int mixed = 0, blocks = 0;
        for (int y = 0; y + 4 <= kScreenHeight; y += 4)
            for (int x = 0; x + 4 <= kScreenWidth; x += 4, ++blocks) {
                std::set<int> inBlock;
                for (int dy = 0; dy < 4; ++dy)
                    for (int dx = 0; dx < 4; ++dx) inBlock.insert(image.at(x + dx, y + dy));
                mixed += inBlock.size() > 1;
            }
        EXPECT_GT(mixed, blocks / 2) << name;
    }
}

TEST(MediaToolPictures, SplashUsesBlackAndWhite) {
    const IndexImage image = picture("VELMO2");
    std::set<int> levels(image.index.begin(), image.index.end());
    EXPECT_EQ(*levels.begin(), 0);
    EXPECT_EQ(*levels.rbegin(), 15);
}

}  // namespace
}  // namespace vuzo::media
