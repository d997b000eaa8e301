/*
 * Sets UTF-8 text glyph by glyph through FreeType, either adding up its width or blending it onto
 * a canvas. measure and draw walk the text with the same kerning, hinting and pen in 1/64 pixel,
 * so a measured width fits what is drawn; change both loops together. Sizing and centring rest on
 * measure. Each call sets the size on a shared face, so even the const methods change state, and
 * one renderer must not be used from two threads at once.
 */
#include "text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace vuzo::media {

namespace {

// Code points of a UTF-8 text; a malformed byte stands for itself so that a
// typo shows up on the picture instead of vanishing.
std::vector<char32_t> decodeUtf8(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits tell how many bytes follow; -1 marks one that cannot start a
        // character. 0xC3 has one follower, so C3 A9 gives 3 << 6 | 0x29 = 0xE9.
        const int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
        // A sequence cut off by the end of the text is malformed, and this check keeps the loop
        // below from reading past it.
        bool valid = extra >= 0 && i + extra < text.size();
        char32_t cp = valid && extra > 0 ? lead & (0x3F >> extra) : lead;
        for (int k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            cp = (cp << 6) | (next & 0x3F);
        }
        out.push_back(valid ? cp : lead);
        // After a malformed byte only that byte is skipped, so valid characters right behind it
        // are still decoded.
        i += valid ? extra + 1 : 1;
    }
    return out;
}

// Shared by measuring and drawing: other hinting could change the advances and make the two
// disagree.
constexpr FT_Int32 kLoadFlags = FT_LOAD_TARGET_LIGHT;

}  // namespace

// Owns the FreeType handles. They start null so that a constructor failing halfway still releases
// just what was opened.
struct TextRenderer::Faces {
    FT_Library library = nullptr;
    FT_Face regular = nullptr;
    FT_Face bold = nullptr;

    // Faces go before the library, because closing the library destroys its remaining faces and
    // their handles would dangle.
    ~Faces() {
        if (regular) FT_Done_Face(regular);
        if (bold) FT_Done_Face(bold);
        if (library) FT_Done_FreeType(library);
    }

    // The size stays set on the face until the next call, so callers ask for it before loading
    // glyphs. Width 0 means the same as the height.
    FT_Face sized(FontWeight weight, int pixelSize) const {
        FT_Face face = weight == FontWeight::Bold ? bold : regular;
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0)
            throw std::runtime_error("cannot set font size " + std::to_string(pixelSize));
        return face;
    }
};

TextRenderer::TextRenderer(const std::filesystem::path& fontDirectory) : faces_(std::make_unique<Faces>()) {
    if (FT_Init_FreeType(&faces_->library) != 0) throw std::runtime_error("cannot start FreeType");
    auto open = [&](const char* file) {
        const std::filesystem::path path = fontDirectory / file;
        FT_Face face = nullptr;
        if (FT_New_Face(faces_->library, path.c_str(), 0, &face) != 0)
            throw std::runtime_error("cannot load font " + path.string() + " (Debian package fonts-dejavu-core)");
        return face;
    };
    faces_->regular = open("DejaVuSans.ttf");
    faces_->bold = open("DejaVuSans-Bold.ttf");
}

// Defined here because destroying the unique_ptr needs the complete Faces type.
TextRenderer::~TextRenderer() = default;

double TextRenderer::measure(std::string_view text, FontWeight weight, int pixelSize) const {
    FT_Face face = faces_->sized(weight, pixelSize);
    FT_Pos pen = 0;
    FT_UInt previous = 0;
    for (char32_t cp : decodeUtf8(text)) {
        const FT_UInt glyph = FT_Get_Char_Index(face, cp);
        // Index 0 means no glyph, so there is no kerning at the start or next to a missing
        // character.
        if (previous != 0 && FT_HAS_KERNING(face)) {
            FT_Vector kern;
            FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern);
            pen += kern.x;
        }
        // A glyph that fails to load adds no advance, and the next one is kerned against the last
        // that loaded.
        if (FT_Load_Glyph(face, glyph, kLoadFlags) != 0) continue;
        pen += face->glyph->advance.x;
        previous = glyph;
    }
    return pen / 64.0;
}

int TextRenderer::fitSize(std::string_view text, FontWeight weight, int largest, double maxWidth,
                          int smallest) const {
    // Tries sizes one by one, measuring each. If `largest` is not above `smallest`, it is returned
    // unmeasured.
    int size = largest;
    while (size > smallest && measure(text, weight, size) > maxWidth) --size;
    return size;
}

double TextRenderer::capHeight(FontWeight weight, int pixelSize) const {
    FT_Face face = faces_->sized(weight, pixelSize);
    // Falls back to an estimate, 0.73 of the size, when the letter cannot be loaded.
    if (FT_Load_Char(face, 'H', kLoadFlags) != 0) return pixelSize * 0.73;
    return face->glyph->metrics.horiBearingY / 64.0;
}

double TextRenderer::draw(GreyCanvas& canvas, double x, double baseline, std::string_view text, FontWeight weight,
                          int pixelSize, double grey) const {
    FT_Face face = faces_->sized(weight, pixelSize);
    FT_Pos pen = std::lround(x * 64);
    const int baseRow = static_cast<int>(std::lround(baseline));
    FT_UInt previous = 0;
    for (char32_t cp : decodeUtf8(text)) {
        const FT_UInt glyph = FT_Get_Char_Index(face, cp);
        if (previous != 0 && FT_HAS_KERNING(face)) {
            FT_Vector kern;
            FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern);
            pen += kern.x;
        }
        if (FT_Load_Glyph(face, glyph, kLoadFlags | FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        // A space has an empty bitmap: nothing is blended, but its advance below still moves the
        // pen.
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.rows > 0 && bitmap.width > 0) {
            // Whole-pixel glyph origins keep the hinted stems crisp.
            const int left = static_cast<int>((pen + 32) >> 6) + slot->bitmap_left;
            // Canvas rows count downwards, while bitmap_top counts up from the baseline.
            const int top = baseRow - slot->bitmap_top;
            // Rows are pitch bytes apart, which may be more than the width, so the mask spans rows
            // times pitch.
            const std::span<const std::uint8_t> mask(bitmap.buffer,
                                                     static_cast<std::size_t>(bitmap.rows) * std::abs(bitmap.pitch));
            canvas.blendMask(left, top, static_cast<int>(bitmap.width), static_cast<int>(bitmap.rows), mask,
                             std::abs(bitmap.pitch), grey);
        }
        pen += slot->advance.x;
        previous = glyph;
    }
    return pen / 64.0;
}

double TextRenderer::drawCentred(GreyCanvas& canvas, double centreX, double baseline, std::string_view text,
                                 FontWeight weight, int pixelSize, double grey) const {
    const double width = measure(text, weight, pixelSize);
    // A 31-pixel text centred on 100 starts at 84.5.
    return draw(canvas, centreX - width / 2, baseline, text, weight, pixelSize, grey);
}

}  // namespace vuzo::media
