// Drawing tests judged by the frame buffer in RAM. Pixels are decoded here
// from the buffer's layout, byte by byte: row y starts at byte 160 y, and
// pixel x of a row is in byte 4 (x / 8) + 3 - (x % 8) / 2 of it, in the high
// nibble when x is even. Expected screens are drawn on the host by a small
// model of the operations, from the image's own font table.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "support/firmware_fixture.h"

namespace vuzo::testing {

inline constexpr int kWidth = 320;
inline constexpr int kHeight = 240;
inline constexpr std::uint32_t kBufferBytes = 38400;
inline constexpr std::uint32_t kBmpHeader = 118;
inline constexpr std::uint8_t kWhite = 0x0, kLightGray = 0x5, kDarkGray = 0xA, kBlack = 0xF;

// Grey levels, row by row from the top left.
struct Screen {
    std::vector<std::uint8_t> grey = std::vector<std::uint8_t>(kWidth * kHeight, 0);

    static Screen filled(std::uint8_t level) {
        Screen s;
        std::fill(s.grey.begin(), s.grey.end(), level);
        return s;
    }
    std::uint8_t at(int x, int y) const { return grey[y * kWidth + x]; }
    // Off the screen nothing is drawn.
    void set(long x, long y, std::uint8_t level) {
        if (x >= 0 && y >= 0 && x < kWidth && y < kHeight) grey[y * kWidth + x] = level;
    }
    void rect(long x0, long y0, long x1, long y1, std::uint8_t level) {
        for (long y = y0; y <= y1; ++y)
            for (long x = x0; x <= x1; ++x) set(x, y, level);
    }
    // The frame of lcd_draw_box: pass i is the rectangle's outline shrunk by i.
    void box(long xleft, long yup, long xright, long ydown, std::uint8_t level, long width) {
        for (long i = 0; i < width; ++i) {
            rect(xleft + i, yup + i, xright - i, yup + i, level);
            rect(xleft + i, ydown - i, xright - i, ydown - i, level);
            rect(xleft + i, yup + i, xleft + i, ydown - i, level);
            rect(xright - i, yup + i, xright - i, ydown - i, level);
        }
    }
    // Opaque text: ink in `level`, the rest of each cell white; `scale` 1 or 2.
    void text(long x, long y, std::uint8_t level, const std::string& s, const std::vector<std::uint8_t>& font,
              int scale = 1) {
        for (unsigned char ch : s) {
            for (int r = 0; r < 16 * scale; ++r)
                for (int c = 0; c < 8 * scale; ++c) {
                    const bool ink = (font[16 * ch + r / scale] >> (7 - c / scale)) & 1;
                    set(x + c, y + r, ink ? level : kWhite);
                }
            x += 8 * scale;
        }
    }
    // A 4-bit picture of the player's format: rows bottom up, index v shown as 15 - v.
    void wallpaper(const std::vector<std::uint8_t>& bmp, std::uint32_t headerSize = kBmpHeader) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const std::uint8_t byte = bmp[headerSize + 160 * (239 - y) + x / 2];
                set(x, y, static_cast<std::uint8_t>(15 - (x % 2 == 0 ? byte >> 4 : byte & 0xF)));
            }
    }
};

// "" when equal, else the first difference and how many pixels differ.
inline std::string differences(const Screen& shown, const Screen& expected) {
    std::size_t count = 0, first = 0;
    for (std::size_t i = shown.grey.size(); i-- > 0;)
        if (shown.grey[i] != expected.grey[i]) {
            ++count;
            first = i;
        }
    if (count == 0) return "";
    std::ostringstream out;
    out << "pixel (" << first % kWidth << ", " << first / kWidth << ") is " << int(shown.grey[first])
        << " but should be " << int(expected.grey[first]) << "; " << count << " pixels differ";
    return out.str();
}

// A picture of the player's format: a BMP header (14 + 40 bytes and a grey
// palette) and 240 rows of 160 bytes, here all `fill` or from `pixelByte(i)`.
inline std::vector<std::uint8_t> bmpHeader() {
    std::vector<std::uint8_t> h(kBmpHeader, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) h[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    h[0] = 'B';
    h[1] = 'M';
    put32(2, kBmpHeader + kBufferBytes);
    put32(10, kBmpHeader);
    put32(14, 40);
    put32(18, 320);
    put32(22, 240);
    h[26] = 1;   // planes
    h[28] = 4;   // bits a pixel
    put32(34, kBufferBytes);
    put32(46, 16);
    for (int v = 0; v < 16; ++v)
        for (int c = 0; c < 3; ++c) h[54 + 4 * v + c] = static_cast<std::uint8_t>(17 * v);
    return h;
}

template <typename PixelByte>
std::vector<std::uint8_t> makeBmp(PixelByte pixelByte) {
    std::vector<std::uint8_t> bmp = bmpHeader();
    for (std::uint32_t i = 0; i < kBufferBytes; ++i) bmp.push_back(static_cast<std::uint8_t>(pixelByte(i)));
    return bmp;
}

// Pseudo-random bytes, the same for the same seed.
inline std::vector<std::uint8_t> noise(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return v;
}

class FrameBufferTest : public FirmwareTest {
protected:
    static constexpr std::uint32_t kStrings = 0x0C760000;  // free RAM above the media
    static constexpr std::uint32_t kStub = 0x0C770000;
    static constexpr std::uint32_t kStackArgs = 0x0C770100;
    static constexpr std::uint32_t kGuardBand = 4096;
    static constexpr std::uint8_t kGuardByte = 0xA5;

    std::uint32_t buffer() const { return addressOf("lcd_buffer"); }

    Screen screen() const {
        const std::vector<std::uint8_t> bytes = board_->readBytes(buffer(), kBufferBytes);
        Screen s;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const std::uint8_t byte = bytes[160 * y + 4 * (x / 8) + 3 - (x % 8) / 2];
                s.grey[y * kWidth + x] = x % 2 == 0 ? byte >> 4 : byte & 0xF;
            }
        return s;
    }
    std::uint8_t pixel(int x, int y) const { return screen().at(x, y); }

    void show(const Screen& s) {
        std::vector<std::uint8_t> bytes(kBufferBytes, 0);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                std::uint8_t& byte = bytes[160 * y + 4 * (x / 8) + 3 - (x % 8) / 2];
                byte |= x % 2 == 0 ? s.at(x, y) << 4 : s.at(x, y);
            }
        board_->writeBytes(buffer(), bytes);
    }

    const std::vector<std::uint8_t>& font() {
        if (font_.empty()) font_ = board_->readBytes(addressOf("font"), 4096);
        return font_;
    }

    // A NUL-terminated string in free RAM.
    std::uint32_t string(const std::string& s, std::uint32_t at = kStrings) {
        std::vector<std::uint8_t> bytes(s.begin(), s.end());
        bytes.push_back(0);
        board_->writeBytes(at, bytes);
        return at;
    }

    // A call with up to six arguments: as the procedure call standard has
    // it, the fifth and sixth go on the stack, which a stub in free RAM
    // sets up before it branches to the function.
    std::uint32_t callWith(const std::string& function, std::vector<std::uint32_t> args) {
        if (args.size() <= 4) {
            const auto result = board_->cpu.call(addressOf(function), args, seconds(10));
            EXPECT_TRUE(result.has_value()) << function << " did not return\n" << board_->reportText();
            return result.value_or(0xDEADDEAD);
        }
        args.resize(6, 0);
        const std::uint32_t stub[] = {
            0xE92D4010,  // push {r4, lr}
            0xE24DD008,  // sub sp, sp, #8
            0xE59FC028,  // ldr r12, [pc, #40]    the address of the stack arguments
            0xE59C4000,  // ldr r4, [r12]
            0xE58D4000,  // str r4, [sp]
            0xE59C4004,  // ldr r4, [r12, #4]
            0xE58D4004,  // str r4, [sp, #4]
            0xE59FC018,  // ldr r12, [pc, #24]    the function
            0xE1A0E00F,  // mov lr, pc
            0xE12FFF1C,  // bx r12
            0xE28DD008,  // add sp, sp, #8
            0xE8BD4010,  // pop {r4, lr}
            0xE12FFF1E,  // bx lr
            0xE1A00000,  // nop
            kStackArgs, addressOf(function),
        };
        for (std::uint32_t i = 0; i < std::size(stub); ++i) board_->write32(kStub + 4 * i, stub[i]);
        board_->write32(kStackArgs, args[4]);
        board_->write32(kStackArgs + 4, args[5]);
        const std::vector<std::uint32_t> inRegisters(args.begin(), args.begin() + 4);
        const auto result = board_->cpu.call(kStub, inRegisters, seconds(10));
        EXPECT_TRUE(result.has_value()) << function << " did not return\n" << board_->reportText();
        return result.value_or(0xDEADDEAD);
    }

    // The memory on both sides of the buffer: the band before it as it is,
    // and the band after it (the zero-initialised data and beyond the end of
    // the image) set to a pattern, so that even a white pixel stored there
    // would show.
    void armGuards() {
        const std::uint32_t end = buffer() + kBufferBytes;
        const std::uint32_t after = addressOf("_image_end") + kGuardBand - end;
        board_->writeBytes(end, std::vector<std::uint8_t>(after, kGuardByte));
        before_ = board_->readBytes(buffer() - kGuardBand, kGuardBand);
        after_ = board_->readBytes(end, after);
    }

    // Nothing but the frame buffer (and the named objects, such as the
    // number operations' digit buffers) has changed since armGuards.
    void expectOnlyTheBufferChanged(std::initializer_list<std::string> writable = {}) {
        ASSERT_FALSE(after_.empty()) << "armGuards was not called";
        EXPECT_EQ(board_->readBytes(buffer() - kGuardBand, kGuardBand), before_) << "memory before the buffer changed";
        const std::uint32_t end = buffer() + kBufferBytes;
        const std::vector<std::uint8_t> now = board_->readBytes(end, after_.size());
        std::size_t changed = 0;
        std::uint32_t first = 0;
        for (std::uint32_t i = 0; i < now.size(); ++i) {
            const std::uint32_t address = end + i;
            const bool allowed = std::any_of(writable.begin(), writable.end(), [&](const std::string& name) {
                const Symbol& s = board_->symbols().at(name);
                return address >= s.address && address < s.address + s.size;
            });
            if (now[i] != after_[i] && !allowed && changed++ == 0) first = address;
        }
        EXPECT_EQ(changed, 0u) << "bytes after the buffer changed, the first at " << hex32(first) << " ("
                               << board_->describe(first) << ")";
    }

private:
    std::vector<std::uint8_t> font_, before_, after_;
};

}  // namespace vuzo::testing
