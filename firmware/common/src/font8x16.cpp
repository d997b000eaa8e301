/*
 * The 8 x 16 font, drawn below as it looks: each band is a row of glyphs,
 * 16 strings from the top pixel row down, 8 columns a glyph ('X' ink, '.'
 * background), glyphs one space apart, their codes in the band's first
 * string. The compiler turns the drawing into the 4096 bytes of font and
 * checks the metrics the text relies on, so a glyph that breaks one fails
 * the build.
 *
 * Metrics: rows 0, 14 and 15 always empty; capitals and digits on rows
 * 3..11; small letters on the x-height rows 6..11, ascenders (b d f h i k l
 * t, and the dot of j) from row 3, descenders (g j p q y) down to row 13;
 * the underscore on row 13 alone; only " ' ` ^ $ and the n with tilde above
 * row 3. Column 7 stays empty but in '%', so neighbouring characters keep a
 * blank column between them. Codes 0xD1 and 0xF1 (N and n with tilde in
 * ISO 8859-1) share the small n with tilde; every code not drawn here,
 * space included, is empty.
 */
#include "font8x16.h"

namespace {

// Ties each code to its cell of the drawing by position alone: the glyph of codes[k] is the k-th
// cell in all of the band's rows, so a code inserted or removed in one place without the other
// shifts the glyphs after it.
struct Band {
    const char *codes;                /* the glyphs' codes, left to right */
    // A seventeenth string does not compile. A missing one leaves a null pointer, which length()
    // would dereference during constant evaluation, so that fails the build as well.
    const char *rows[FONT_HEIGHT];
};

// row_bits sets a bit for this character and clears it for whatever else it meets, so a mistyped
// 'x' would silently become background. well_formed is what refuses it.
constexpr char INK   = 'X';
constexpr char PAPER = '.';
// 9 characters: glyph k starts at string column 9 * k, so the third glyph (k = 2) fills columns
// 18..25 and column 26 is the space after it.
constexpr uint32 ART_PITCH = FONT_WIDTH + 1;   /* a glyph's columns and the space after them */

// The order of the bands and of the glyphs in them is free, since build_font files each glyph by
// its code. Drawing a new one takes its code in codes and eight columns in each of the sixteen
// rows; a code outside 0x21..0x7E must also be admitted by inked_code, or the build stops. Only
// constant expressions in this file read the drawing.
constexpr Band bands[] = {
    {"!\"#$%&'", {
        "........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........",
        "........ .XX.XX.. ........ ...X.... ........ ........ ..XX....",
        "..XX.... .XX.XX.. .XX.XX.. .XXXXX.. XXX...XX ..XXX... ..XX....",
        "..XX.... .XX.XX.. .XX.XX.. XX.X.XX. X.X..XX. .XX.XX.. .XX.....",
        "..XX.... ........ XXXXXXX. XX.X.... XXX.XX.. .XX.XX.. ........",
        "..XX.... ........ .XX.XX.. XX.X.... ....XX.. ..XXX... ........",
        "..XX.... ........ .XX.XX.. .XXXXX.. ...XX... .XXX.XX. ........",
        "..XX.... ........ .XX.XX.. ...X.XX. ..XX.... XX.XXX.. ........",
        "........ ........ XXXXXXX. ...X.XX. ..XX.XXX XX..XX.. ........",
        "..XX.... ........ .XX.XX.. XX.X.XX. .XX..X.X XX..XX.. ........",
        "..XX.... ........ .XX.XX.. .XXXXX.. XX...XXX .XXX.XX. ........",
        "........ ........ ........ ...X.... ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........",
    }},
    {"()*+,-./", {
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "....XX.. .XX..... ........ ........ ........ ........ ........ .....XX.",
        "...XX... ..XX.... ........ ........ ........ ........ ........ ....XX..",
        "..XX.... ...XX... .XX.XX.. ..XX.... ........ ........ ........ ....XX..",
        "..XX.... ...XX... ..XXX... ..XX.... ........ ........ ........ ...XX...",
        "..XX.... ...XX... XXXXXXX. XXXXXX.. ........ XXXXXX.. ........ ...XX...",
        "..XX.... ...XX... ..XXX... ..XX.... ........ ........ ........ ..XX....",
        "..XX.... ...XX... .XX.XX.. ..XX.... ........ ........ ........ ..XX....",
        "...XX... ..XX.... ........ ........ ..XX.... ........ ..XX.... .XX.....",
        "....XX.. .XX..... ........ ........ ..XX.... ........ ..XX.... XX......",
        "........ ........ ........ ........ .XX..... ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
    }},
    {"01234567", {
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        ".XXXXX.. ..XX.... .XXXXX.. .XXXXX.. ....XX.. XXXXXXX. ..XXXX.. XXXXXXX.",
        "XX...XX. .XXX.... XX...XX. XX...XX. ...XXX.. XX...... .XX..... .....XX.",
        "XX..XXX. XXXX.... .....XX. .....XX. ..XXXX.. XX...... XX...... .....XX.",
        "XX.XXXX. ..XX.... ....XX.. .....XX. .XX.XX.. XXXXXX.. XX...... ....XX..",
        "XXXX.XX. ..XX.... ...XX... ..XXXX.. XX..XX.. .....XX. XXXXXX.. ...XX...",
        "XXX..XX. ..XX.... ..XX.... .....XX. XX..XX.. .....XX. XX...XX. ..XX....",
        "XX...XX. ..XX.... .XX..... .....XX. XXXXXXX. .....XX. XX...XX. ..XX....",
        "XX...XX. ..XX.... XX...... XX...XX. ....XX.. XX...XX. XX...XX. ..XX....",
        ".XXXXX.. XXXXXX.. XXXXXXX. .XXXXX.. ....XX.. .XXXXX.. .XXXXX.. ..XX....",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
    }},
    {"89:;<=>?", {
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        ".XXXXX.. .XXXXX.. ........ ........ ........ ........ ........ .XXXXX..",
        "XX...XX. XX...XX. ........ ........ ....XX.. ........ .XX..... XX...XX.",
        "XX...XX. XX...XX. ........ ........ ...XX... ........ ..XX.... .....XX.",
        "XX...XX. XX...XX. ..XX.... ..XX.... ..XX.... XXXXXX.. ...XX... ....XX..",
        ".XXXXX.. .XXXXXX. ..XX.... ..XX.... .XX..... ........ ....XX.. ...XX...",
        "XX...XX. .....XX. ........ ........ ..XX.... XXXXXX.. ...XX... ..XX....",
        "XX...XX. .....XX. ........ ........ ...XX... ........ ..XX.... ........",
        "XX...XX. ....XX.. ..XX.... ..XX.... ....XX.. ........ .XX..... ..XX....",
        ".XXXXX.. .XXXX... ..XX.... ..XX.... ........ ........ ........ ..XX....",
        "........ ........ ........ .XX..... ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
    }},
    {"@ABCDEFG", {
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        ".XXXXX.. ...X.... XXXXXX.. .XXXXX.. XXXXX... XXXXXXX. XXXXXXX. .XXXXX..",
        "XX...XX. ..XXX... XX...XX. XX...XX. XX..XX.. XX...... XX...... XX...XX.",
        "XX.XXXX. .XX.XX.. XX...XX. XX...... XX...XX. XX...... XX...... XX......",
        "XX.X.XX. XX...XX. XX...XX. XX...... XX...XX. XX...... XX...... XX......",
        "XX.X.XX. XX...XX. XXXXXX.. XX...... XX...XX. XXXXXX.. XXXXXX.. XX..XXX.",
        "XX.XXXX. XXXXXXX. XX...XX. XX...... XX...XX. XX...... XX...... XX...XX.",
        "XX...... XX...XX. XX...XX. XX...... XX...XX. XX...... XX...... XX...XX.",
        "XX...... XX...XX. XX...XX. XX...XX. XX..XX.. XX...... XX...... XX...XX.",
        ".XXXXXX. XX...XX. XXXXXX.. .XXXXX.. XXXXX... XXXXXXX. XX...... .XXXXXX.",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
    }},
    {"HIJKLMNO", {
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "XX...XX. .XXXX... ...XXXX. XX...XX. XX...... XX...XX. XX...XX. .XXXXX..",
        "XX...XX. ..XX.... .....XX. XX..XX.. XX...... XXX.XXX. XX...XX. XX...XX.",
        "XX...XX. ..XX.... .....XX. XX.XX... XX...... XXXXXXX. XXX..XX. XX...XX.",
        "XX...XX. ..XX.... .....XX. XXXX.... XX...... XX.X.XX. XXXX.XX. XX...XX.",
        "XXXXXXX. ..XX.... .....XX. XXX..... XX...... XX...XX. XX.XXXX. XX...XX.",
        "XX...XX. ..XX.... .....XX. XXXX.... XX...... XX...XX. XX..XXX. XX...XX.",
        "XX...XX. ..XX.... XX...XX. XX.XX... XX...... XX...XX. XX...XX. XX...XX.",
        "XX...XX. ..XX.... XX...XX. XX..XX.. XX...... XX...XX. XX...XX. XX...XX.",
        "XX...XX. .XXXX... .XXXXX.. XX...XX. XXXXXXX. XX...XX. XX...XX. .XXXXX..",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
    }},
    {"PQRSTUVW", {
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "XXXXXX.. .XXXXX.. XXXXXX.. .XXXXX.. XXXXXX.. XX...XX. XX...XX. XX...XX.",
        "XX...XX. XX...XX. XX...XX. XX...XX. ..XX.... XX...XX. XX...XX. XX...XX.",
        "XX...XX. XX...XX. XX...XX. XX...... ..XX.... XX...XX. XX...XX. XX...XX.",
        "XX...XX. XX...XX. XX...XX. XX...... ..XX.... XX...XX. .XX.XX.. XX...XX.",
        "XXXXXX.. XX...XX. XXXXXX.. .XXXXX.. ..XX.... XX...XX. .XX.XX.. XX.X.XX.",
        "XX...... XX...XX. XX.XX... .....XX. ..XX.... XX...XX. .XX.XX.. XX.X.XX.",
        "XX...... XX.X.XX. XX..XX.. .....XX. ..XX.... XX...XX. ..XXX... XX.X.XX.",
        "XX...... XX..XX.. XX...XX. XX...XX. ..XX.... XX...XX. ..XXX... XXXXXXX.",
        "XX...... .XXX.XX. XX...XX. .XXXXX.. ..XX.... .XXXXX.. ...X.... .XX.XX..",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
    }},
    {"XYZ[\\]^_", {
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ...X.... ........",
        "XX...XX. XX..XX.. XXXXXXX. ..XXXX.. XX...... .XXXX... ..XXX... ........",
        "XX...XX. XX..XX.. .....XX. ..XX.... .XX..... ...XX... .XX.XX.. ........",
        ".XX.XX.. XX..XX.. ....XX.. ..XX.... .XX..... ...XX... XX...XX. ........",
        "..XXX... .XXXX... ...XX... ..XX.... ..XX.... ...XX... ........ ........",
        "...X.... ..XX.... ..XXX... ..XX.... ..XX.... ...XX... ........ ........",
        "..XXX... ..XX.... ..XX.... ..XX.... ...XX... ...XX... ........ ........",
        ".XX.XX.. ..XX.... .XX..... ..XX.... ...XX... ...XX... ........ ........",
        "XX...XX. ..XX.... XX...... ..XX.... ....XX.. ...XX... ........ ........",
        "XX...XX. ..XX.... XXXXXXX. ..XXXX.. .....XX. .XXXX... ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ XXXXXXX.",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
    }},
    {"`abcdefg", {
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        ".XX..... ........ ........ ........ ........ ........ ........ ........",
        "..XX.... ........ XX...... ........ .....XX. ........ ...XXX.. ........",
        "........ ........ XX...... ........ .....XX. ........ ..XX.... ........",
        "........ ........ XX...... ........ .....XX. ........ ..XX.... ........",
        "........ .XXXX... XXXXXX.. .XXXXX.. .XXXXXX. .XXXXX.. XXXXXX.. .XXX.XX.",
        "........ .....XX. XX...XX. XX...XX. XX...XX. XX...XX. ..XX.... XX..XX..",
        "........ .XXXXXX. XX...XX. XX...... XX...XX. XXXXXXX. ..XX.... XX..XX..",
        "........ XX...XX. XX...XX. XX...... XX...XX. XX...... ..XX.... XX..XX..",
        "........ XX...XX. XX...XX. XX...XX. XX...XX. XX...XX. ..XX.... .XXXXX..",
        "........ .XXXXXX. XXXXXX.. .XXXXX.. .XXXXXX. .XXXXX.. ..XX.... ....XX..",
        "........ ........ ........ ........ ........ ........ ........ XX..XX..",
        "........ ........ ........ ........ ........ ........ ........ .XXXX...",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
    }},
    {"hijklmno", {
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "XXX..... ..XX.... .....XX. XX...... .XXX.... ........ ........ ........",
        ".XX..... ........ ........ XX...... ..XX.... ........ ........ ........",
        ".XX..... ........ ........ XX...... ..XX.... ........ ........ ........",
        ".XX.XX.. .XXX.... ....XXX. XX..XX.. ..XX.... XXX.XX.. XX.XXX.. .XXXXX..",
        ".XXX.XX. ..XX.... .....XX. XX.XX... ..XX.... XXXXXXX. .XX..XX. XX...XX.",
        ".XX..XX. ..XX.... .....XX. XXXX.... ..XX.... XX.X.XX. .XX..XX. XX...XX.",
        ".XX..XX. ..XX.... .....XX. XXXX.... ..XX.... XX.X.XX. .XX..XX. XX...XX.",
        ".XX..XX. ..XX.... .....XX. XX.XX... ..XX.... XX.X.XX. .XX..XX. XX...XX.",
        ".XX..XX. .XXXX... .....XX. XX..XX.. ...XXX.. XX.X.XX. .XX..XX. .XXXXX..",
        "........ ........ XX...XX. ........ ........ ........ ........ ........",
        "........ ........ .XXXXX.. ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
    }},
    {"pqrstuvw", {
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ..XX.... ........ ........ ........",
        "........ ........ ........ ........ ..XX.... ........ ........ ........",
        "........ ........ ........ ........ ..XX.... ........ ........ ........",
        "XXXXXX.. .XXXXXX. XX.XXX.. .XXXXX.. XXXXXX.. XX...XX. XX...XX. XX...XX.",
        "XX...XX. XX...XX. .XXX.XX. XX...XX. ..XX.... XX...XX. XX...XX. XX...XX.",
        "XX...XX. XX...XX. .XX..... .XXX.... ..XX.... XX...XX. .XX.XX.. XX.X.XX.",
        "XX...XX. XX...XX. .XX..... ...XXX.. ..XX.... XX...XX. .XX.XX.. XX.X.XX.",
        "XX...XX. XX...XX. .XX..... XX...XX. ..XX.XX. XX...XX. ..XXX... XXXXXXX.",
        "XXXXXX.. .XXXXXX. .XX..... .XXXXX.. ...XXX.. .XXXXXX. ...X.... .XX.XX..",
        "XX...... .....XX. ........ ........ ........ ........ ........ ........",
        "XX...... .....XX. ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........ ........",
    }},
    {"xyz{|}~", {
        "........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ....XXX. ..XX.... XXX..... ........",
        "........ ........ ........ ...XX... ..XX.... ..XX.... ........",
        "........ ........ ........ ...XX... ..XX.... ..XX.... ........",
        "XX...XX. XX...XX. XXXXXXX. ...XX... ..XX.... ..XX.... .XXX.XX.",
        ".XX.XX.. XX...XX. ....XX.. .XX..... ..XX.... ....XX.. XX.XXX..",
        "..XXX... XX...XX. ...XX... ...XX... ..XX.... ..XX.... ........",
        "..XXX... XX...XX. ..XX.... ...XX... ..XX.... ..XX.... ........",
        ".XX.XX.. XX...XX. .XX..... ...XX... ..XX.... ..XX.... ........",
        "XX...XX. .XXXXXX. XXXXXXX. ....XXX. ..XX.... XXX..... ........",
        "........ .....XX. ........ ........ ..XX.... ........ ........",
        "........ .XXXXX.. ........ ........ ..XX.... ........ ........",
        "........ ........ ........ ........ ........ ........ ........",
        "........ ........ ........ ........ ........ ........ ........",
    }},
    {"\xF1", {
        "........",
        "........",
        ".XXX.XX.",
        "XX.XXX..",
        "........",
        "........",
        "XX.XXX..",
        ".XX..XX.",
        ".XX..XX.",
        ".XX..XX.",
        ".XX..XX.",
        ".XX..XX.",
        "........",
        "........",
        "........",
        "........",
    }},
};

// This code has no drawing of its own. build_font gives it a copy of the small letter's rows, and
// code_drawn_twice rejects a band that tries to draw it.
constexpr uint8 N_TILDE_CAPITAL = 0xD1;
constexpr uint8 N_TILDE_SMALL   = 0xF1;

// Stands in for strlen, which the standard does not make constexpr. It measures both the codes,
// where the result is the number of glyphs, and the art rows.
constexpr uint32 length(const char *s)
{
    uint32 n = 0;
    while (s[n] != '\0') {
        n++;
    }
    return n;
}

// Checks the geometry that build_font takes for granted. One character dropped in the middle of a
// row would otherwise move every glyph to its right by a column in that row.
constexpr bool well_formed(const Band &band)
{
    const uint32 glyphs = length(band.codes);
    for (const char *row : band.rows) {
        // The last glyph has no space after it, hence the - 1: seven glyphs need 7 * 9 - 1 = 62
        // characters, eight need 71 and a lone one 8. With no codes the unsigned expression wraps
        // to 0xFFFFFFFF, which no row's length matches, so an empty band is refused here.
        if (length(row) != glyphs * ART_PITCH - 1) {
            return false;
        }
        for (uint32 i = 0; row[i] != '\0'; i++) {
            // True at columns 8, 17, 26 and so on, the separators between cells.
            const bool gap = i % ART_PITCH == FONT_WIDTH;
            // && binds tighter than ?:, so this reads as: in a gap, fail on anything but a space;
            // inside a cell, fail on anything but ink or paper. A space inside a cell is thus an
            // error too, which exposes a row whose length is right but whose cells have slipped.
            if (gap ? row[i] != ' ' : row[i] != INK && row[i] != PAPER) {
                return false;
            }
        }
    }
    return glyphs != 0;
}

// Stops at the first bad band. The result says only that some band is wrong, not which one.
constexpr bool bands_well_formed()
{
    for (const Band &band : bands) {
        if (!well_formed(band)) {
            return false;
        }
    }
    return true;
}

/* Code drawn twice, or FONT_GLYPHS if none is */
constexpr uint32 code_drawn_twice()
{
    // One counter per code, zeroed here because a counter must hold a value before ++ can read it
    // in a constant expression.
    uint32 times[FONT_GLYPHS] = {};
    for (const Band &band : bands) {
        for (const char *c = band.codes; *c != '\0'; c++) {
            // Where plain char is signed, '\xF1' is negative and would turn into a huge index. The
            // cast brings it back to 241 on any compiler.
            const uint8 code = static_cast<uint8>(*c);
            // A repeated code is caught on its second appearance. 0xD1 is refused on its first,
            // because the copy at the end of build_font would overwrite whatever had been drawn
            // for it.
            if (++times[code] > 1 || code == N_TILDE_CAPITAL) {
                return code;
            }
        }
    }
    // One past the highest code, so it cannot be mistaken for a code that was found.
    return FONT_GLYPHS;
}

// Placed ahead of build_font so that a slip in the drawing is reported in terms of the drawing,
// before the table made from it is examined.
static_assert(bands_well_formed(), "a band row is not 8 columns of '.' or 'X' a glyph, one space apart");
static_assert(code_drawn_twice() == FONT_GLYPHS, "a code is drawn twice (0xD1 takes 0xF1's glyph)");

// Packs one cell row into a byte with the leftmost column in bit 7: "..XXX..." gives 0x38 and
// "XX..XXX." gives 0xCE. It reads exactly eight characters without looking for a NUL, so art must
// point at the first column of a cell in a row that well_formed accepts.
constexpr uint8 row_bits(const char *art)
{
    uint8 bits = 0;
    for (uint32 c = 0; c < FONT_WIDTH; c++) {
        // The shift is done in int after promotion, so the result has to be narrowed explicitly.
        // Nothing is lost: bits starts at 0 and takes only eight shifts.
        bits = static_cast<uint8>((bits << 1) | (art[c] == INK ? 1 : 0));
    }
    return bits;
}

// A function cannot return a bare array, but it can return a struct holding one, which lets
// build_font hand over the whole table as a constant.
struct Glyphs {
    uint8 bytes[FONT_SIZE];
};

// Turns the bands into a table indexed by code, 16 bytes a glyph from the top row down, so row r
// of a code is byte 16 * code + r.
constexpr Glyphs build_font()
{
    // The zero fill is what makes every undrawn code, space included, an empty glyph.
    Glyphs g = {};
    for (const Band &band : bands) {
        for (uint32 k = 0; band.codes[k] != '\0'; k++) {
            // 'A' is 65, so its rows start at byte 1040. The cast keeps 0xF1 at 241, byte 3856,
            // where char is signed.
            const uint32 base = FONT_HEIGHT * static_cast<uint8>(band.codes[k]);
            for (uint32 r = 0; r < FONT_HEIGHT; r++) {
                // 'A' is the second glyph of its band, k = 1, so its cell starts at column 9.
                // There row 3 reads "...X....", and byte 1043 becomes 0x10.
                g.bytes[base + r] = row_bits(band.rows[r] + ART_PITCH * k);
            }
        }
    }
    // Has to follow the loop over the bands, since it reads the finished small glyph: bytes
    // 3856..3871 are copied to 3344..3359.
    for (uint32 r = 0; r < FONT_HEIGHT; r++) {
        g.bytes[FONT_HEIGHT * N_TILDE_CAPITAL + r] = g.bytes[FONT_HEIGHT * N_TILDE_SMALL + r];
    }
    return g;
}

// constexpr forces the whole conversion to happen during compilation, so no start-up code has to
// run before the table can be used.
constexpr Glyphs glyphs = build_font();

}

/* An array cannot be initialised from another, so the 4096 bytes are listed one by one. */
#define FONT_BYTES_1(i)    glyphs.bytes[i]
// The argument is pasted in as text, without parentheses. That works because it is only ever added
// to or used as an index: FONT_BYTES_4(0 + 4) gives glyphs.bytes[0 + 4], glyphs.bytes[0 + 4 + 1]
// and so on. An argument with an operator weaker than + would expand wrongly.
#define FONT_BYTES_4(i)    FONT_BYTES_1(i), FONT_BYTES_1(i + 1), FONT_BYTES_1(i + 2), FONT_BYTES_1(i + 3)
#define FONT_BYTES_16(i)   FONT_BYTES_4(i), FONT_BYTES_4(i + 4), FONT_BYTES_4(i + 8), FONT_BYTES_4(i + 12)
#define FONT_BYTES_64(i)   FONT_BYTES_16(i), FONT_BYTES_16(i + 16), FONT_BYTES_16(i + 32), FONT_BYTES_16(i + 48)
#define FONT_BYTES_256(i)  FONT_BYTES_64(i), FONT_BYTES_64(i + 64), FONT_BYTES_64(i + 128), FONT_BYTES_64(i + 192)
#define FONT_BYTES_1024(i) FONT_BYTES_256(i), FONT_BYTES_256(i + 256), FONT_BYTES_256(i + 512), FONT_BYTES_256(i + 768)
// Each level lists four blocks of the level below in ascending order, so an argument of 0 yields
// bytes 0..4095 in sequence. Swapping two offsets at any level would move glyphs to other codes.
#define FONT_BYTES_4096(i) FONT_BYTES_1024(i), FONT_BYTES_1024(i + 1024), FONT_BYTES_1024(i + 2048), FONT_BYTES_1024(i + 3072)

extern "C" {

// A constexpr object at namespace scope is private to its source file by default; extern gives it
// external linkage so that other files can link to it. Being constexpr as well, it can be read by
// the checks below at compile time. The list has to match FONT_SIZE: extra values do not compile,
// while missing ones would be filled with zeros.
extern constexpr uint8 font[FONT_SIZE] = {FONT_BYTES_4096(0)};

}

/* The metrics, checked on the table itself */
namespace {

// Lies outside the range of codes, so a check that returns it cannot be naming a glyph. It is not
// the FONT_HEIGHT that top_row and bottom_row return for an empty glyph.
constexpr uint32 NONE = FONT_GLYPHS;   /* "no glyph fails" */

// A row is one byte, so any set pixel makes it non-zero. Reading font rather than the drawing
// means that the packing and the macro expansion are checked too.
constexpr bool ink_on_row(uint32 code, uint32 r)
{
    return font[FONT_HEIGHT * code + r] != 0;
}

/* First and last row with ink; FONT_HEIGHT for both in an empty glyph */
constexpr uint32 top_row(uint32 code)
{
    uint32 r = 0;
    // The bound is tested first, so the scan of an empty glyph ends at 16 instead of running into
    // the next code's bytes. For 'A' it stops at row 3, for '_' at row 13.
    while (r < FONT_HEIGHT && !ink_on_row(code, r)) {
        r++;
    }
    return r;
}

// Scans upwards with r one past the row being looked at, which keeps the unsigned index from going
// below zero. For 'A' rows 15..12 are blank, r stops at 12 and the result is 11.
constexpr uint32 bottom_row(uint32 code)
{
    uint32 r = FONT_HEIGHT;
    while (r > 0 && !ink_on_row(code, r - 1)) {
        r--;
    }
    // r reaches 0 only if all sixteen rows are blank. Returning FONT_HEIGHT then agrees with
    // top_row, and r - 1 would wrap.
    return r == 0 ? FONT_HEIGHT : r - 1;
}

constexpr bool has_ink(uint32 code)
{
    return top_row(code) < FONT_HEIGHT;
}

constexpr bool ink_in_column_7(uint32 code)
{
    for (uint32 r = 0; r < FONT_HEIGHT; r++) {
        // Column 7 is the last one row_bits shifts in, so it ends up in bit 0.
        if ((font[FONT_HEIGHT * code + r] & 0x01) != 0) {
            return true;
        }
    }
    return false;
}

// The terminating NUL is not compared, so code 0 belongs to no set.
constexpr bool in(uint32 code, const char *set)
{
    for (; *set != '\0'; set++) {
        if (static_cast<uint8>(*set) == code) {
            return true;
        }
    }
    return false;
}

// Both ends are included. The callers' ranges 'A'..'Z' and '0'..'9' rely on those codes being
// consecutive, as they are in ASCII.
constexpr bool in_range(uint32 code, char first, char last)
{
    return code >= static_cast<uint8>(first) && code <= static_cast<uint8>(last);
}

// Spelled out separately from the bands on purpose of comparison: deriving it from them would make
// inked_set_wrong agree with any drawing. Space (0x20) and 0x7F fall just outside the range.
constexpr bool inked_code(uint32 code)
{
    return (code >= 0x21 && code <= 0x7E) || code == N_TILDE_CAPITAL || code == N_TILDE_SMALL;
}

// Compares only the outermost inked rows; blank rows between them are allowed. The 'i' passes with
// 3 and 11 although rows 4 and 5, under its dot, are empty.
constexpr bool rows_as_drawn(uint32 code, uint32 top, uint32 bottom)
{
    return top_row(code) == top && bottom_row(code) == bottom;
}

/* Each check gives the first code whose glyph breaks it, or NONE. */
constexpr uint32 inked_set_wrong()
{
    for (uint32 code = 0; code < FONT_GLYPHS; code++) {
        // The inequality works both ways: it catches a code that should have a glyph but is blank,
        // and one that should be blank but has ink.
        if (has_ink(code) != inked_code(code)) {
            return code;
        }
    }
    return NONE;
}

// These blank rows separate lines of text set 16 rows apart. Even a 'g', which reaches row 13,
// above a '^', which starts on row 2, leaves rows 14, 15, 0 and 1 clear.
constexpr uint32 outer_rows_inked()
{
    for (uint32 code = 0; code < FONT_GLYPHS; code++) {
        if (ink_on_row(code, 0) || ink_on_row(code, 14) || ink_on_row(code, 15)) {
            return code;
        }
    }
    return NONE;
}

constexpr uint32 capital_or_digit_off_rows()
{
    for (uint32 code = 0; code < FONT_GLYPHS; code++) {
        // Codes outside the two ranges pass untested. Sharing one height keeps mixed text such as
        // hexadecimal numbers level.
        const bool tall = in_range(code, 'A', 'Z') || in_range(code, '0', '9');
        if (tall && !rows_as_drawn(code, 3, 11)) {
            return code;
        }
    }
    return NONE;
}

constexpr uint32 small_letter_off_rows()
{
    for (uint32 code = 'a'; code <= 'z'; code++) {
        // || binds tighter than ?:, so the whole condition picks between 3 and 6. The dots of 'i'
        // and 'j' count as their top row.
        const uint32 top = in(code, "bdfhiklt") || code == 'j' ? 3 : 6;
        // 'j' is in both groups and so must span rows 3..13, while 'g' spans 6..13 and 'a' 6..11.
        const uint32 bottom = in(code, "gjpqy") ? 13 : 11;
        if (!rows_as_drawn(code, top, bottom)) {
            return code;
        }
    }
    // Outside 'a'..'z', so it is tested by itself: the tilde starts on row 2 and the letter below
    // it ends on row 11. The copy at 0xD1 is compared byte for byte further down.
    if (!rows_as_drawn(N_TILDE_SMALL, 2, 11)) {
        return N_TILDE_SMALL;
    }
    return NONE;
}

constexpr uint32 above_row_3_wrong()
{
    for (uint32 code = 0; code < FONT_GLYPHS; code++) {
        const bool high = in(code, "\"'`^$") || code == N_TILDE_CAPITAL || code == N_TILDE_SMALL;
        const uint32 top = top_row(code);
        // For the listed codes the top row must be 1 or 2, so an empty glyph, with top 16, fails.
        // For the others an empty glyph passes, since 16 is not below 3. The glyphs as drawn all
        // start on row 2; row 1 is permitted but unused.
        if (high ? top != 1 && top != 2 : top < 3) {
            return code;
        }
    }
    return NONE;
}

constexpr uint32 column_7_wrong()
{
    for (uint32 code = 0; code < FONT_GLYPHS; code++) {
        // '%' is required to have ink there, not merely allowed: its row 3, "XXX...XX", is 0xE3
        // with bit 0 set. Losing that column would fail the build just as ink in another glyph's
        // column would.
        if (ink_in_column_7(code) != (code == '%')) {
            return code;
        }
    }
    return NONE;
}

// The parameter is a reference to an array of exactly FONT_HEIGHT bytes, so a reference glyph with
// a row too few or too many does not compile.
constexpr bool glyph_is(uint32 code, const uint8 (&rows)[FONT_HEIGHT])
{
    for (uint32 r = 0; r < FONT_HEIGHT; r++) {
        if (font[FONT_HEIGHT * code + r] != rows[r]) {
            return false;
        }
    }
    return true;
}

// The reference glyphs are written as bytes, independently of the drawing, and pin every pixel
// where the metrics see only outer rows and one column. Redrawing one of these characters means
// updating its bytes here as well: 0x10, 0x38, 0x6C are "...X....", "..XXX...", ".XX.XX..".
constexpr uint8 GLYPH_A[]       = {0x00, 0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00};
// The stroke through the digit is what tells it from the letter O: row 5 is 0xCE here, while the O
// has 0xC6.
constexpr uint8 GLYPH_0[]       = {0x00, 0x00, 0x00, 0x7C, 0xC6, 0xCE, 0xDE, 0xF6, 0xE6, 0xC6, 0xC6, 0x7C, 0x00, 0x00, 0x00, 0x00};
constexpr uint8 GLYPH_G_SMALL[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x76, 0xCC, 0xCC, 0xCC, 0x7C, 0x0C, 0xCC, 0x78, 0x00, 0x00};
// One array serves both codes, so the comparison also proves that the copy made in build_font
// reached 0xD1 intact.
constexpr uint8 GLYPH_N_TILDE[] = {0x00, 0x00, 0x76, 0xDC, 0x00, 0x00, 0xDC, 0x66, 0x66, 0x66, 0x66, 0x66, 0x00, 0x00, 0x00, 0x00};

static_assert(inked_set_wrong() == NONE, "ink in exactly 0x21..0x7E, 0xD1 and 0xF1");
static_assert(outer_rows_inked() == NONE, "rows 0, 14 and 15 stay empty");
static_assert(capital_or_digit_off_rows() == NONE, "capitals and digits span rows 3..11");
static_assert(small_letter_off_rows() == NONE, "small letters: x-height 6..11, ascenders from 3, descenders to 13");
static_assert(rows_as_drawn('_', 13, 13), "the underscore is row 13 alone");
static_assert(above_row_3_wrong() == NONE, "only \" ' ` ^ $ and the n with tilde reach above row 3, to row 1 or 2");
static_assert(column_7_wrong() == NONE, "column 7 stays empty but in '%'");
static_assert(glyph_is('A', GLYPH_A) && glyph_is('0', GLYPH_0) && glyph_is('g', GLYPH_G_SMALL),
              "the glyphs of 'A', '0' and 'g'");
static_assert(glyph_is(N_TILDE_SMALL, GLYPH_N_TILDE) && glyph_is(N_TILDE_CAPITAL, GLYPH_N_TILDE),
              "0xD1 and 0xF1: the small n with tilde");

}
