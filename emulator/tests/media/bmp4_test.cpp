#include "bmp4.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace vuzo::media {
namespace {

IndexImage blankImage(std::uint8_t index = 0) {
    return {kScreenWidth, kScreenHeight, std::vector<std::uint8_t>(kScreenWidth * kScreenHeight, index)};
}

void setPixel(IndexImage& image, int x, int y, std::uint8_t index) { image.index[y * image.width + x] = index; }

TEST(MediaToolBmp, HeaderFieldsByteByByte) {
    const std::vector<std::uint8_t> file = encodeBmp4(blankImage());
    ASSERT_EQ(file.size(), 38518u);
    // Written out from the BMP layout: file header, then BITMAPINFOHEADER.
    const std::uint8_t expected[54] = {
        'B', 'M', 0x76, 0x96, 0x00, 0x00,  // signature, file size 38518
        0x00, 0x00, 0x00, 0x00,              // reserved
        0x76, 0x00, 0x00, 0x00,              // pixel data at 118
        0x28, 0x00, 0x00, 0x00,              // info header size 40
        0x40, 0x01, 0x00, 0x00,              // width 320
        0xF0, 0x00, 0x00, 0x00,              // height +240: bottom-up
        0x01, 0x00,                          // planes
        0x04, 0x00,                          // 4 bits a pixel
        0x00, 0x00, 0x00, 0x00,              // uncompressed
        0x00, 0x96, 0x00, 0x00,              // image size 38400
        0x13, 0x0B, 0x00, 0x00,              // 2835 pixels a metre
        0x13, 0x0B, 0x00, 0x00,
        0x10, 0x00, 0x00, 0x00,              // 16 colours used
        0x00, 0x00, 0x00, 0x00,              // all important
    };
    for (std::size_t i = 0; i < sizeof expected; ++i) EXPECT_EQ(file[i], expected[i]) << "header byte " << i;
}

TEST(MediaToolBmp, PaletteIsTheGreyRampFromBlackToWhite) {
    const std::vector<std::uint8_t> file = encodeBmp4(blankImage());
    for (int v = 0; v < 16; ++v) {
        const std::size_t at = 54 + 4 * v;
        EXPECT_EQ(file[at + 0], v * 17) << "blue of entry " << v;
        EXPECT_EQ(file[at + 1], v * 17) << "green of entry " << v;
        EXPECT_EQ(file[at + 2], v * 17) << "red of entry " << v;
        EXPECT_EQ(file[at + 3], 0) << "reserved byte of entry " << v;
    }
}

TEST(MediaToolBmp, RowsAreStoredBottomUpWithTheLeftPixelInTheHighNibble) {
    IndexImage image = blankImage(0);
    setPixel(image, 0, 239, 0xA);    // bottom left: the first pixel byte
    setPixel(image, 1, 239, 0x5);
    setPixel(image, 318, 0, 0x3);    // top right: the last pixel byte
    setPixel(image, 319, 0, 0xC);
    setPixel(image, 100, 10, 0xF);   // an even x alone
    setPixel(image, 201, 200, 0x7);  // an odd x alone
    const std::vector<std::uint8_t> file = encodeBmp4(image);
    EXPECT_EQ(file[118], 0xA5);
    EXPECT_EQ(file[118 + 38400 - 1], 0x3C);
    EXPECT_EQ(file[118 + 160 * (239 - 10) + 50], 0xF0);
    EXPECT_EQ(file[118 + 160 * (239 - 200) + 100], 0x07);
    std::size_t nonZero = 0;
    for (std::size_t i = 118; i < file.size(); ++i) nonZero += file[i] != 0;
    EXPECT_EQ(nonZero, 4u);
}

TEST(MediaToolBmp, RejectsPicturesThePlayerCannotShow) {
    IndexImage small{160, 120, std::vector<std::uint8_t>(160 * 120, 0)};
    EXPECT_THROW(encodeBmp4(small), std::invalid_argument);
    IndexImage outOfRange = blankImage();
    setPixel(outOfRange, 5, 5, 16);
    EXPECT_THROW(encodeBmp4(outOfRange), std::invalid_argument);
}

}  // namespace
}  // namespace vuzo::media
