/*
 * Turns the controller's frame into grey levels, reading the display words from memory afresh on
 * each call and keeping no copy. darkReason first decides whether there is a picture at all. grey
 * and pixel ask it through lit() before they use the frame, and savePng builds on grey, so a dark
 * panel is saved as a black picture and is not an error.
 */
#include "board/lcd_panel.h"

#include <png.h>

#include "board/firmware_image.h"
#include "bus/bus.h"
#include "chip/lcd_controller.h"

namespace vuzo {

namespace {

constexpr unsigned kPixelsPerWord = 8;

}  // namespace

// The first cause found is the one reported. A frame of another size counts as dark, which lets
// the readers below loop over the panel's own width and height.
std::string LcdPanel::darkReason() const {
    if (!controller_.clockEnabled()) return "the LCD controller's clock is off (CLKCON bit 6)";
    if (!controller_.videoEnabled()) return "the video output is off (LCDCON1 ENVID 0)";
    const auto frame = controller_.frame();
    if (!frame) return "the LCD controller is set to " + controller_.unmodelledSetting();
    if (frame->width != kWidth || frame->height != kHeight)
        return "the LCD controller scans " + std::to_string(frame->width) + " x " + std::to_string(frame->height) +
               " pixels, the panel has " + std::to_string(kWidth) + " x " + std::to_string(kHeight);
    return {};
}

std::uint32_t LcdPanel::wordAt(std::uint32_t address) const {
    std::uint32_t word = 0;  // the controller checks that its frame lies in memory
    bus_.readMemory(address, &word, sizeof word);
    return word;
}

std::vector<std::uint8_t> LcdPanel::grey() const {
    std::vector<std::uint8_t> levels(kWidth * kHeight, kBlack);
    if (!lit()) return levels;
    // The optional holds a value here because lit() is false without a frame.
    const LcdController::Frame frame = *controller_.frame();
    for (unsigned y = 0; y < kHeight; ++y) {
        for (unsigned w = 0; w < kWidth / kPixelsPerWord; ++w) {
            const std::uint32_t word = wordAt(frame.address(y, 4 * w));
            for (unsigned i = 0; i < kPixelsPerWord; ++i)
                levels[y * kWidth + w * kPixelsPerWord + i] = frame.pixelOfWord(word, i);
        }
    }
    return levels;
}

std::optional<std::uint8_t> LcdPanel::pixel(unsigned x, unsigned y) const {
    if (x >= kWidth || y >= kHeight) return std::nullopt;
    if (!lit()) return kBlack;
    const LcdController::Frame frame = *controller_.frame();
    // For x = 13 this reads the word at byte 4 of the line and takes its pixel 5.
    const std::uint32_t word = wordAt(frame.address(y, 4 * (x / kPixelsPerWord)));
    return frame.pixelOfWord(word, x % kPixelsPerWord);
}

void LcdPanel::savePng(const std::string& path) const {
    std::vector<std::uint8_t> pixels = grey();
    for (std::uint8_t& p : pixels) p = pictureGrey(p);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = PNG_FORMAT_GRAY;
    if (png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), kWidth, nullptr) == 0) {
        const std::string why = image.message;
        png_image_free(&image);
        throw InputError(path + ": cannot write the screenshot: " + why);
    }
}

}  // namespace vuzo
