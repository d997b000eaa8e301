// main: the start-up that needs no later driver, the player's tables, and
// the main loop's answer to the two request flags.
#include <gtest/gtest.h>

#include "support/firmware_fixture.h"

namespace vuzo::testing {
namespace {

// Runs the firmware's main from its start and judges it from outside, by its variables, tables and
// console text. Each test boots first and then either reads what the start-up left in memory or
// writes a request flag, lets board time pass and checks the answer. Console checks count from a
// position taken after the boot, so the start-up banner stays out of them.
class MainLoop : public FirmwareTest {
protected:
    // Reads a fixed-width character field. The width bounds the read, so a field filled to its
    // last character, with no zero after it, does not run on into the next one.
    std::string text(std::uint32_t address, std::size_t width) {
        std::string s;
        for (std::size_t i = 0; i < width; ++i) {
            const char c = static_cast<char>(board().read8(address + static_cast<std::uint32_t>(i)));
            if (c == 0) break;
            s.push_back(c);
        }
        return s;
    }
};

TEST_F(MainLoop, StartValuesAndMediaTables) {
    bootToMainLoop();
    EXPECT_EQ(word("flagEncender"), 0u);
    // The resting value: a power-off is requested by writing 0, and the loop puts 100 back once it
    // has answered.
    EXPECT_EQ(word("flagApagar"), 100u);
    EXPECT_EQ(word("logCounter"), 0u);
    EXPECT_EQ(word("photoListCurrentValue"), 6u);
    EXPECT_EQ(word("rightleftButtonsClickRegister"), 1u);
    EXPECT_EQ(word("indiceDeReproduccion"), 0u);
    EXPECT_EQ(word("trigerPause"), 0u);
    EXPECT_EQ(word("bufferDireccionesBMPlimits"), 8u);
    EXPECT_EQ(word("bufferDireccionesSongslimits"), 5u);
    EXPECT_EQ(word("bufferIteractionSongsStart"), 0u);
    EXPECT_EQ(word("bufferIteractionSongsEnd"), 4u);

    const std::uint32_t images[] = {0x0c080000, 0x0c660000, 0x0c670000, 0x0c120000, 0x0c110000,
                                    0x0c130000, 0x0c140000, 0x0c150000, 0x0c640000};
    const std::uint32_t dirs = addressOf("bufferDirecciones");
    // Nine entries are in use, the last at index 8, and the remaining sixteen must be zero.
    for (std::uint32_t i = 0; i < 25; ++i)
        EXPECT_EQ(board().read32(dirs + 4 * i), i < 9 ? images[i] : 0u) << "bufferDirecciones[" << i << "]";
    const std::uint32_t covers[] = {0x0c650000, 0x0c600000, 0x0c610000, 0x0c620000, 0x0c630000};
    // In song order, not address order: song 3 lies above song 4 in memory.
    const std::uint32_t songs[] = {0x0c160000, 0x0c200000, 0x0c300000, 0x0c500000, 0x0c400000};
    for (std::uint32_t k = 0; k < 5; ++k) {
        EXPECT_EQ(board().read32(addressOf("bufferImagenesCanciones") + 4 * k), covers[k]) << "cover " << k;
        EXPECT_EQ(board().read32(addressOf("bufferCanciones") + 4 * k), songs[k]) << "song " << k;
        // In bytes: 100000 stereo frames of two half-words each.
        EXPECT_EQ(board().read32(addressOf("bufferTamCanciones") + 4 * k), 400000u) << "length " << k;
    }
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(board().read8(addressOf("activeList") + i), 0u);
}

TEST_F(MainLoop, CatalogueHoldsTheFiveSongsAndEmptyRecords) {
    bootToMainLoop();
    struct Song { const char *title, *author, *album; };
    const Song catalogue[] = {{"Black Yellow", "trel vonak", "black"},
                              {"MarchaImperial", "StarWars", "StarWars"},
                              {"Summer", "DunPerlak", "summer"},
                              {"vivir mi vida", "Lisu Garbent", "VIVIR MI VIDA"},
                              {"wild Ones", "Pim vado", "wild ones"}};
    const Symbol records = board().symbols().at("canciones");
    // Has to hold before the reads below, whose offsets are fixed by this layout.
    ASSERT_EQ(records.size, 10u * 50u) << "ten records of 20 + 15 + 15 characters";
    for (std::uint32_t k = 0; k < 5; ++k) {
        // Record 3, for example, starts at offset 150, with its author at 170 and its album at
        // 185.
        const std::uint32_t r = records.address + 50 * k;
        EXPECT_EQ(text(r, 20), catalogue[k].title);
        EXPECT_EQ(text(r + 20, 15), catalogue[k].author);
        EXPECT_EQ(text(r + 35, 15), catalogue[k].album);
    }
    // Bytes 250 to 499, the five records after the last song.
    for (std::uint32_t i = 5 * 50; i < 10 * 50; ++i) EXPECT_EQ(board().read8(records.address + i), 0u);
}

TEST_F(MainLoop, PowerOnRequestPrintsTheNumberedLineOnce) {
    bootToMainLoop();
    const std::size_t before = board().console.size();
    setWord("flagEncender", 10);
    runFor(milliseconds(2100));  // the splash, 2 s, comes before the line
    EXPECT_EQ(board().console.textSince(before), "\r\n0) Vuzo encendido:\r\n");
    // The loop clears the request when it serves it; left set, it would print the line again on a
    // later pass.
    EXPECT_EQ(word("flagEncender"), 0u);
    EXPECT_EQ(word("logCounter"), 1u);
    setWord("flagEncender", 10);
    runFor(milliseconds(2100));
    // Still counted from the first mark, so this also shows that nothing else was printed between
    // the two lines.
    EXPECT_EQ(board().console.textSince(before), "\r\n0) Vuzo encendido:\r\n\r\n1) Vuzo encendido:\r\n");
}

TEST_F(MainLoop, PowerOffRequestClearsBothFlagsAndAPendingPowerOn) {
    bootToMainLoop();
    const std::size_t before = board().console.size();
    setWord("flagEncender", 10);
    // Both flags are set before the board runs again, so the loop finds the two requests together.
    setWord("flagApagar", 0);
    runFor(milliseconds(6100));  // the farewell for 2 s, then 4 s
    EXPECT_EQ(word("flagEncender"), 0u);
    EXPECT_EQ(word("flagApagar"), 100u);
    EXPECT_EQ(board().console.textSince(before), "") << "a power-on pending with a power-off is dropped";
}

TEST_F(MainLoop, NothingButTheBannerAfterStartUp) {
    bootToMainLoop();
    // Taken after the banner, so any growth in the next three seconds is output that nobody
    // requested.
    const std::size_t after = board().console.size();
    runFor(seconds(3));
    EXPECT_EQ(board().console.size(), after);
    EXPECT_EQ(board().segs.character(), ' ') << "the digit is dark";
}

}  // namespace
}  // namespace vuzo::testing
