// Every picture of the default pack, as an ordinary image library reads it,
// and as the panel shows it after lcd_putWallpaper: the same, pixel for pixel.
#include <gtest/gtest.h>

#include "support/firmware_fixture.h"
#include "support/host_commands.h"

namespace vuzo::testing {
namespace {

bool haveImageMagick() { return !commandOutput("command -v convert identify 2>/dev/null").empty(); }

class PackPictures : public PlayerTest {};

TEST_F(PackPictures, ImageMagickReadsEachAsA16ColourPictureAndThePanelShowsWhatItRenders) {
    if (!haveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    bootToMainLoop();
    int pictures = 0;
    for (const MediaEntry& item : board().media()->entries()) {
        if (item.kind != MediaEntry::Kind::Image) continue;
        ++pictures;
        SCOPED_TRACE(item.path);
        // A Windows V3 bitmap, 320 x 240, 4 bits a pixel, with a palette of 16 entries.
        EXPECT_EQ(commandOutput("identify -format '%m %w %h %z %r' '" + item.path + "'"), "BMP3 320 240 4 PseudoClass Gray ");
        EXPECT_NE(commandOutput("identify -verbose '" + item.path + "'").find("Colormap entries: 16"), std::string::npos);
        const std::string grey = commandOutput("convert '" + item.path + "' -depth 8 gray:-");
        ASSERT_EQ(grey.size(), 320u * 240u);
        call("lcd_putWallpaper", {item.address, 118});
        const std::vector<std::uint8_t> shown = board().panel.grey();
        std::size_t differ = 0;
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (255 - 17 * shown[i] != static_cast<std::uint8_t>(grey[i])) ++differ;
        EXPECT_EQ(differ, 0u) << "pixels where the panel and ImageMagick disagree";
    }
    EXPECT_EQ(pictures, 14);
}

}  // namespace
}  // namespace vuzo::testing
