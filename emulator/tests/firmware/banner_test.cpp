// The start-up banner, judged from the console, with the sizes and addresses
// worked out from the ELF's own link symbols.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "support/firmware_fixture.h"

namespace vuzo::testing {
namespace {

// Lower case with no prefix and no leading zeros, so 0x0C060000 gives "c060000". The expected
// lines below supply the "0x" themselves.
std::string hex(std::uint32_t v) {
    std::ostringstream s;
    s << std::hex << v;
    return s.str();
}

class Banner : public FirmwareTest {};

TEST_F(Banner, IsTwentyLinesDescribingThisImageAndNothingElseFollows) {
    bootToMainLoop();
    // One second more in the main loop, so that anything printed after the banner would upset the
    // line count below.
    runFor(seconds(1));
    const SymbolTable& sym = board().symbols();
    auto value = [&](const char* name) { return sym.at(name).address; };
    // The linker gives these symbols a size as their address, so the address field is the number
    // of bytes and points at nothing.
    const std::uint32_t total = value("_total_size"), code = value("_code_size"), data = value("_data_size");
    const std::string stars(43, '*');

    const std::string text = console();
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Only text closed by CR LF becomes a line. With "ab\r\ncd" the loop stores "ab" and leaves
    // start at 4, short of the size 6, which the next check reports.
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the console ends in the middle of a line";
    // An ASSERT, because the checks below index lines[0] to lines[19] without looking at the size
    // again.
    ASSERT_EQ(lines.size(), 20u) << text;

    EXPECT_EQ(lines[0], stars);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "MTyR Firmware 0.01");
    // The day may begin with a space because __DATE__ pads days below 10 that way, as in "Jan  5
    // 2024".
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(Compilado: (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-9]{4} \([0-2][0-9]:[0-5][0-9]:[0-6][0-9]\))")))
        << lines[3];
    EXPECT_TRUE(std::regex_match(lines[4], std::regex(R"(- Compilador \.{9} GCC [0-9]+\.[0-9]+\.[0-9]+.*)"))) << lines[4];
    EXPECT_EQ(lines[5], "- Plataforma ......... Embest S3CEV40");
    EXPECT_EQ(lines[6], "- CPU ................ S3C44B0X (ARM7TDMI)");
    EXPECT_EQ(lines[7], "- Memoria ROM ........ 2 MB");
    EXPECT_EQ(lines[8], "- Memoria RAM ........ 8 MB");
    EXPECT_EQ(lines[9], "- Memoria Cache ...... desactivada");
    EXPECT_EQ(lines[10], "- Reloj .............. 64 MHz");
    EXPECT_EQ(lines[11], "");
    // Both divisions truncate: a total of 131072 B would read 128KB and 1%, since 13107200 /
    // 8388608 is 1.56. The product is 32-bit and would wrap only above some 42 million bytes, far
    // beyond the image limit checked in the next test.
    EXPECT_EQ(lines[12], "Memoria total usada: " + std::to_string(total / 1024) + "KB (" + std::to_string(total) +
                             " B, " + std::to_string(total * 100u / 0x00800000u) + "%)");
    EXPECT_EQ(lines[13], "- Programa ........... " + std::to_string(code / 1024) + "KB (" + std::to_string(code) + " B)");
    EXPECT_EQ(lines[14], "    Dir. de inicio ... 0x" + hex(value("_code_start")));
    // The end symbols are exclusive, while the banner shows the address of the last byte, hence
    // the minus one here and for the data.
    EXPECT_EQ(lines[15], "    Dir. de fin ...... 0x" + hex(value("_code_end") - 1));
    EXPECT_EQ(lines[16], "- Datos globales ..... " + std::to_string(data / 1024) + "KB (" + std::to_string(data) + " B)");
    EXPECT_EQ(lines[17], "    Dir. de inicio ... 0x" + hex(value("_data_start")));
    EXPECT_EQ(lines[18], "    Dir. de fin ...... 0x" + hex(value("_data_end") - 1));
    EXPECT_EQ(lines[19], stars);
}

TEST_F(Banner, LinkSymbolsAreConsistentWithTheLayout) {
    const SymbolTable& sym = board().symbols();
    auto value = [&](const char* name) { return sym.at(name).address; };
    EXPECT_EQ(value("_code_start"), 0x0C060000u);
    EXPECT_EQ(value("main"), 0x0C060000u);
    EXPECT_EQ(value("_code_end"), value("_data_start"));
    EXPECT_EQ(value("_code_size"), value("_code_end") - value("_code_start"));
    EXPECT_EQ(value("_data_end"), value("_image_end"));
    // The frame buffer lies inside the data range but is not counted.
    const Symbol frame = sym.at("lcd_buffer");
    EXPECT_EQ(frame.size, 38400u);
    EXPECT_EQ(frame.address % 4, 0u);
    EXPECT_GE(frame.address, value("_data_start"));
    EXPECT_LE(frame.address + frame.size, value("_data_end"));
    // The banner's data size is therefore 38400 bytes less than the span between the two data
    // addresses it prints.
    EXPECT_EQ(value("_data_size"), value("_data_end") - value("_data_start") - 38400u);
    EXPECT_EQ(value("_total_size"), value("_code_size") + value("_data_size"));
    // From 0x0C060000 this leaves the image at most 0x20000 bytes, 128 KB, frame buffer included.
    EXPECT_LE(value("_image_end"), 0x0C080000u);
    // What the monitor loads is the whole image, zero-initialised data included.
    EXPECT_EQ(firmwareImage().bytes.size(), value("_image_end") - value("_code_start"));
}

}  // namespace
}  // namespace vuzo::testing
