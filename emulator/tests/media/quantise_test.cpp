/*
 * Pins how quantise turns a GreyCanvas into levels 0 to 15, which stand 17 greys apart. Flat fill
 * must round with no dither, while areas drawn through shade must dither and keep their mean. The
 * last test puts both on one canvas, so that error carried from the one into the other would show.
 */
#include "dither.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace vuzo::media {
namespace {

TEST(MediaToolQuantise, FlatArtRoundsToTheNearestLevel) {
    struct Case {
        std::uint8_t grey;
        std::uint8_t level;
    };
    // The pairs 8/9, 25/26 and 246/247 straddle a rounding border: 8 / 17 is 0.47 and goes to 0, 9
    // / 17 is 0.53 and goes to 1.
    const Case cases[] = {{0, 0}, {8, 0}, {9, 1}, {17, 1}, {25, 1}, {26, 2}, {128, 8}, {246, 14}, {247, 15}, {255, 15}};
    for (const Case& c : cases) {
        GreyCanvas canvas(8, 8, c.grey);
        const IndexImage out = quantise(canvas);
        for (std::uint8_t v : out.index) ASSERT_EQ(v, c.level) << "grey " << int{c.grey};
    }
}

TEST(MediaToolQuantise, ToneKeepsItsAverageWithTheTwoNearestLevels) {
    GreyCanvas canvas(64, 64, kWhite);
    canvas.shade({0, 0, 64, 64}, [](double, double) { return 100.0; });  // 5.88 levels
    const IndexImage out = quantise(canvas);
    double sum = 0;
    std::set<int> used;
    for (std::uint8_t v : out.index) {
        sum += v * 17.0;
        used.insert(v);
    }
    EXPECT_NEAR(sum / out.index.size(), 100.0, 0.5);
    // 100 lies between 5 * 17 = 85 and 6 * 17 = 102, so about 88% of the pixels must be 6.
    EXPECT_EQ(used, (std::set<int>{5, 6}));
}

TEST(MediaToolQuantise, ARampKeepsItsLocalAverage) {
    GreyCanvas canvas(256, 64, kWhite);
    canvas.shade({0, 0, 256, 64}, [](double x, double) { return x - 0.5; });
    const IndexImage out = quantise(canvas);
    for (int x0 = 0; x0 < 256; x0 += 16) {
        double sum = 0, wanted = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = x0; x < x0 + 16; ++x) {
                sum += out.at(x, y) * 17.0;
                wanted += x;
            }
        EXPECT_NEAR(sum / (16 * 64), wanted / (16 * 64), 2.0) << "columns from " << x0;
    }
}

TEST(MediaToolQuantise, DiffusionNeverSpillsIntoFlatArt) {
    // Flat art in an exact level around a block of tone that dithers hard.
    GreyCanvas canvas(48, 48, greyLevel(9));
    // Neighbours in a row mostly differ by 37 greys, over two levels, so rounding errors arise
    // right up to the block's edge.
    canvas.shade({12, 12, 36, 36}, [](double x, double y) { return std::fmod(x * 37 + y * 11, 255.0); });
    const IndexImage out = quantise(canvas);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            const bool inTone = x >= 12 && x < 36 && y >= 12 && y < 36;
            if (!inTone) {
                ASSERT_EQ(out.at(x, y), 9) << "flat pixel (" << x << ", " << y << ")";
            }
        }
}

}  // namespace
}  // namespace vuzo::media
