// Full-screen pictures: lcd_putWallpaper copying 4-bit BMP images built in
// free RAM into the frame buffer, the bottom row first and every index v
// shown as grey level 15 - v.
#include <gtest/gtest.h>

#include "firmware/frame_buffer.h"

namespace vuzo::testing {
namespace {

constexpr std::uint32_t kImage = 0x0C700000;  // free RAM above the media

class Wallpaper : public FrameBufferTest {
protected:
    void SetUp() override {
        FrameBufferTest::SetUp();
        show(Screen::filled(kDarkGray));
        armGuards();
    }
    void TearDown() override {
        expectOnlyTheBufferChanged();
        FrameBufferTest::TearDown();
    }
    void put(const std::vector<std::uint8_t>& bmp, std::uint32_t headerSize = kBmpHeader,
             std::uint32_t at = kImage) {
        board().writeBytes(at, bmp);
        call("lcd_putWallpaper", {at, headerSize});
    }
};

TEST_F(Wallpaper, UniformPicturesGiveUniformScreens) {
    for (const auto& [byte, level] : {std::pair{0xFF, kWhite}, std::pair{0x00, kBlack}, std::pair{0xAA, kLightGray},
                                      std::pair{0x55, kDarkGray}}) {
        put(makeBmp([byte = byte](std::uint32_t) { return byte; }));
        EXPECT_EQ(differences(screen(), Screen::filled(level)), "") << "pixel bytes " << hex32(byte);
    }
}

TEST_F(Wallpaper, FirstPixelByteIsTheBottomLeftPair) {
    put(makeBmp([](std::uint32_t i) { return i == 0 ? 0x0F : 0xFF; }));
    EXPECT_EQ(call("lcd_getpixel", {0, 239}), kBlack);
    EXPECT_EQ(call("lcd_getpixel", {1, 239}), kWhite);
    Screen expected = Screen::filled(kWhite);
    expected.set(0, 239, kBlack);
    EXPECT_EQ(differences(screen(), expected), "");
}

TEST_F(Wallpaper, LastPixelByteIsTheTopRightPair) {
    put(makeBmp([](std::uint32_t i) { return i == kBufferBytes - 1 ? 0x3C : 0xFF; }));
    Screen expected = Screen::filled(kWhite);
    expected.set(318, 0, 15 - 0x3);
    expected.set(319, 0, 15 - 0xC);
    EXPECT_EQ(differences(screen(), expected), "");
}

TEST_F(Wallpaper, FourSourceBytesMakeOneInvertedBigEndianWord) {
    // Row k of the data starts with 01 23 45 67: word 0 of screen row 239 - k.
    for (std::uint32_t k : {0u, 1u, 100u, 239u}) {
        put(makeBmp([k](std::uint32_t i) -> std::uint8_t {
            const std::uint8_t start[] = {0x01, 0x23, 0x45, 0x67};
            return i >= 160 * k && i < 160 * k + 4 ? start[i - 160 * k] : 0xFF;
        }));
        EXPECT_EQ(board().read32(buffer() + 160 * (239 - k)), 0xFEDCBA98u) << "data row " << k;
        EXPECT_EQ(board().read32(buffer() + 160 * (239 - k) + 4), 0u);
    }
}

TEST_F(Wallpaper, EveryPixelOfAPicture) {
    const std::vector<std::uint8_t> pixels = noise(kBufferBytes, 42);
    const std::vector<std::uint8_t> bmp = makeBmp([&](std::uint32_t i) { return pixels[i]; });
    put(bmp);
    Screen expected;
    expected.wallpaper(bmp);
    EXPECT_EQ(differences(screen(), expected), "");
}

// The pixels are read from bmp + headerSize on, whatever the header's
// contents; nothing before them or after the 38400 bytes counts.
TEST_F(Wallpaper, HeaderSizeOnlyMovesWhereThePixelsStart) {
    const std::vector<std::uint8_t> pixels = noise(kBufferBytes, 9);
    for (std::uint32_t headerSize : {0u, 1u, 2u, 3u, 54u, 117u, 118u, 119u, 255u}) {
        std::vector<std::uint8_t> image = noise(headerSize, headerSize + 1);
        image.insert(image.end(), pixels.begin(), pixels.end());
        const std::vector<std::uint8_t> after = noise(64, 77);
        image.insert(image.end(), after.begin(), after.end());
        put(image, headerSize, kImage + 1);  // at an odd address too
        Screen expected;
        expected.wallpaper(image, headerSize);
        EXPECT_EQ(differences(screen(), expected), "") << "header of " << headerSize << " bytes";
    }
}

TEST_F(Wallpaper, TouchesNoRegister) {
    const std::size_t before = board().bus.writeLog().size();
    put(makeBmp([](std::uint32_t i) { return static_cast<std::uint8_t>(i); }));
    EXPECT_EQ(board().bus.writeLog().size(), before) << "a device or register was written";
}

}  // namespace
}  // namespace vuzo::testing
