/*
 * Decodes a PNG to 8-bit greys with libpng and compares it pixel by pixel with what the panel
 * shows. compareWithPicture is the entry: a file that cannot be read or has the wrong size ends in
 * an InputError, while a mismatch is an ordinary result, which describe turns into one sentence.
 * No state is kept between calls.
 */
#include "frontend/screen_check.h"

#include <png.h>

#include <algorithm>
#include <vector>

#include "core/input_file.h"

namespace vuzo {

namespace {

// A PNG of 320 x 240 is far smaller; anything larger is not one.
constexpr std::uint64_t kMaxPictureBytes = 16 * kMebibyte;

// The picture's greys, row by row; libpng turns colour into grey.
std::vector<std::uint8_t> readGreyPng(const std::string& path) {
    const std::vector<std::uint8_t> bytes = readInputFile(path, "picture", kMaxPictureBytes);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        throw InputError(printable(path) + ": not a readable PNG (" + image.message + ")");
    // Checked before the pixels are decoded, so that one index fits both the picture and the
    // panel's levels in compareWithPicture.
    if (image.width != LcdPanel::kWidth || image.height != LcdPanel::kHeight) {
        // A started read holds libpng's memory until it is finished or freed, and the throw skips
        // the finish.
        png_image_free(&image);
        throw InputError(printable(path) + ": the picture is " + std::to_string(image.width) + "x" +
                         std::to_string(image.height) + ", the panel " + std::to_string(LcdPanel::kWidth) + "x" +
                         std::to_string(LcdPanel::kHeight));
    }
    image.format = PNG_FORMAT_GRAY;
    std::vector<std::uint8_t> grey(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without padding, as the index y * width + x expects.
    if (!png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr))
        throw InputError(printable(path) + ": a damaged PNG (" + image.message + ")");
    return grey;
}

}  // namespace

std::optional<ScreenDifference> compareWithPicture(const LcdPanel& panel, const std::filesystem::path& picture) {
    const std::vector<std::uint8_t> expected = readGreyPng(picture.string());
    const std::vector<std::uint8_t> levels = panel.grey();
    ScreenDifference d;
    // Left and top start past the last column and row, so the first differing pixel lowers both.
    // Differences at 200,5 and 10,20 give the box x 10..200, y 5..20, with 200,5 as the first: the
    // first need not be a corner.
    d.left = LcdPanel::kWidth;
    d.top = LcdPanel::kHeight;
    for (unsigned y = 0; y < LcdPanel::kHeight; ++y) {
        for (unsigned x = 0; x < LcdPanel::kWidth; ++x) {
            const std::size_t i = std::size_t{y} * LcdPanel::kWidth + x;
            const std::uint8_t shown = LcdPanel::pictureGrey(levels[i]);
            if (shown == expected[i]) continue;
            if (d.pixels++ == 0) {
                d.firstX = x;
                d.firstY = y;
                d.panelGrey = shown;
                d.pictureGrey = expected[i];
            }
            d.left = std::min(d.left, x);
            d.right = std::max(d.right, x);
            d.top = std::min(d.top, y);
            d.bottom = std::max(d.bottom, y);
        }
    }
    if (d.pixels == 0) return std::nullopt;
    return d;
}

std::string describe(const ScreenDifference& d) {
    const auto range = [](unsigned from, unsigned to) {
        return from == to ? std::to_string(from) : std::to_string(from) + ".." + std::to_string(to);
    };
    return std::to_string(d.pixels) + " of " + std::to_string(LcdPanel::kWidth * LcdPanel::kHeight) +
           " pixels differ, within x " + range(d.left, d.right) + ", y " + range(d.top, d.bottom) +
           " (the first at " + std::to_string(d.firstX) + "," + std::to_string(d.firstY) + ": the panel " +
           std::to_string(d.panelGrey) + ", the picture " + std::to_string(d.pictureGrey) + ")";
}

std::filesystem::path actualPictureBeside(const std::filesystem::path& picture) {
    std::filesystem::path actual = picture;
    // Only the exact ".png" is replaced: "menu.bmp" becomes "menu.bmp.actual.png", which keeps it
    // apart from the file left for "menu.png".
    actual.replace_extension(picture.extension() == ".png" ? ".actual.png" : picture.extension().string() + ".actual.png");
    return actual;
}

}  // namespace vuzo
