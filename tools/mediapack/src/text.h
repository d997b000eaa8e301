// Antialiased text on a grey canvas, set in DejaVu Sans through FreeType.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "raster.h"

namespace vuzo::media {

enum class FontWeight { Regular, Bold };

// Debian's fonts-dejavu-core puts the faces here.
inline const std::filesystem::path kDejaVuDirectory = "/usr/share/fonts/truetype/dejavu";

class TextRenderer {
public:
    // Throws std::runtime_error naming the missing file if a face cannot be
    // loaded.
    explicit TextRenderer(const std::filesystem::path& fontDirectory = kDejaVuDirectory);
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // Advance width in pixels of a UTF-8 text at a pixel size (em height).
    double measure(std::string_view text, FontWeight weight, int pixelSize) const;
    // The largest pixel size from `largest` down to `smallest` at which the
    // text fits `maxWidth`; `smallest` if none does.
    int fitSize(std::string_view text, FontWeight weight, int largest, double maxWidth, int smallest = 8) const;
    // Height of a capital letter above the baseline, for centring labels.
    double capHeight(FontWeight weight, int pixelSize) const;

    // Draws with the pen starting at x on the baseline y; returns the x where
    // the pen ends.
    double draw(GreyCanvas& canvas, double x, double baseline, std::string_view text, FontWeight weight,
                int pixelSize, double grey) const;
    double drawCentred(GreyCanvas& canvas, double centreX, double baseline, std::string_view text,
                       FontWeight weight, int pixelSize, double grey) const;

private:
    struct Faces;
    std::unique_ptr<Faces> faces_;
};

}  // namespace vuzo::media
