// The keypad matrix as the firmware reads it (rows by address bits, keys by
// data bits), its any-key line on PG1, its chip select on the board, and
// contact bounce seen on PG1.
#include "board/keypad.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "support/firmware_fixture.h"
#include "support/input_bench.h"

namespace vuzo::testing {
namespace {

constexpr std::uint32_t kRow1 = 0xFD, kRow2 = 0xFB, kRow3 = 0xF7, kRow4 = 0xEF;  // A1..A4 low
constexpr std::uint32_t kRowOffsets[] = {kRow1, kRow2, kRow3, kRow4};

class KeypadMatrix : public ::testing::Test {
protected:
    std::uint32_t readAt(std::uint32_t offset) {
        std::uint32_t value = 0xDEADBEEF;
        EXPECT_TRUE(keypad.read(offset, 1, value)) << std::hex << offset;
        return value;
    }
    void setKeys(std::initializer_list<unsigned> codes, bool down) {
        for (unsigned code : codes) keypad.setKey(code, down);
    }

    DeviceBench bench;
    Gpio gpio{bench.context};
    Keypad keypad{gpio};
};

TEST_F(KeypadMatrix, EachKeyPullsDownOneDataBitOfItsOwnRow) {
    // The board's wiring: row 1 holds keys 0..3 on data bits 3..0, and so on.
    struct Case {
        unsigned code;
        std::uint32_t row;
        std::uint32_t byte;
    };
    const Case cases[] = {
        {0x0, kRow1, 0xF7}, {0x1, kRow1, 0xFB}, {0x2, kRow1, 0xFD}, {0x3, kRow1, 0xFE},
        {0x4, kRow2, 0xF7}, {0x5, kRow2, 0xFB}, {0x6, kRow2, 0xFD}, {0x7, kRow2, 0xFE},
        {0x8, kRow3, 0xF7}, {0x9, kRow3, 0xFB}, {0xA, kRow3, 0xFD}, {0xB, kRow3, 0xFE},
        {0xC, kRow4, 0xF7}, {0xD, kRow4, 0xFB}, {0xE, kRow4, 0xFD}, {0xF, kRow4, 0xFE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        keypad.setKey(c.code, true);
        EXPECT_TRUE(keypad.keyDown(c.code));
        for (std::uint32_t row : kRowOffsets) EXPECT_EQ(readAt(row), row == c.row ? c.byte : 0xFFu) << std::hex << row;
        keypad.setKey(c.code, false);
        EXPECT_EQ(keypad.keysDown(), 0);
    }
}

TEST_F(KeypadMatrix, AReadIsTheAndOfTheRowsItsAddressSelects) {
    struct Case {
        const char* what;
        std::vector<unsigned> down;
        std::uint32_t offset;
        std::uint32_t byte;
    };
    const Case cases[] = {
        {"nothing down", {}, kRow1, 0xFF},
        {"two keys of one row", {0x0, 0x3}, kRow1, 0xF6},
        {"two rows, row 2 read", {0x5, 0xA}, kRow2, 0xFB},
        {"two rows, row 3 read", {0x5, 0xA}, kRow3, 0xFD},
        {"rows 2 and 3 selected together", {0x5, 0xA}, 0xF3, 0xF9},
        {"one column in two rows", {0x1, 0xD}, 0xED, 0xFB},
        {"every key, every row selected", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 0xE1, 0xF0},
        {"no row selected", {0x0, 0x5, 0xA, 0xF}, 0xFF, 0xFF},
        {"A0 is not decoded", {0x0}, 0xFC, 0xF7},
        {"A5 and up are not decoded", {0xF}, 0xFEF, 0xFE},
        {"A5 and up are not decoded, row 1 at 0", {0x2}, 0x01D, 0xFD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (unsigned code : c.down) keypad.setKey(code, true);
        EXPECT_EQ(readAt(c.offset), c.byte);
        for (unsigned code : c.down) keypad.setKey(code, false);
    }
}

TEST_F(KeypadMatrix, OnlyByteReadsAreDecoded) {
    std::uint32_t value = 0;
    EXPECT_FALSE(keypad.read(kRow1, 2, value));
    EXPECT_FALSE(keypad.read(0xFC, 4, value));
    for (unsigned size : {1u, 2u, 4u}) EXPECT_FALSE(keypad.write(kRow1, 0, size)) << size;
    EXPECT_THROW(keypad.setKey(16, true), std::out_of_range);
}

TEST_F(KeypadMatrix, Pg1IsLowWhileAnyKeyIsDownAndFallsOncePerFirstKey) {
    // keypad_init's settings: PG1 as EINT1 with its pull-up, falling edge.
    ASSERT_TRUE(gpio.write(Gpio::PCONG, 0xC, 4));
    ASSERT_TRUE(gpio.write(Gpio::PUPG, 0xFD, 4));
    ASSERT_TRUE(gpio.write(Gpio::EXTINT, 0x20, 4));
    const auto pg1 = [&] { return gpio.pinLevel(Gpio::Port::G, Keypad::kAnyKeyPin); };
    const auto falls = [&] { return bench.irq.pulseCount(IrqSource::EINT1); };

    EXPECT_TRUE(pg1());
    setKeys({0x3}, true);
    EXPECT_FALSE(pg1());
    EXPECT_EQ(falls(), 1);
    setKeys({0x9}, true);  // a second key: the line is already low
    setKeys({0x3}, false);
    EXPECT_FALSE(pg1()) << "key 9 is still down";
    EXPECT_EQ(falls(), 1);
    setKeys({0x9}, false);
    EXPECT_TRUE(pg1());
    setKeys({0x9}, true);
    EXPECT_EQ(falls(), 2);
    std::uint32_t pdatg = 0;
    ASSERT_TRUE(gpio.read(Gpio::PDATG, 4, pdatg));
    EXPECT_EQ(pdatg & 0x2, 0u);
    EXPECT_EQ(pdatg & 0xFD, 0xFDu) << "no other pin of port G moved";
}

TEST_F(KeypadMatrix, AChipResetLeavesTheKeysAsTheUserHoldsThem) {
    setKeys({0x6}, true);
    keypad.reset();
    gpio.reset();
    EXPECT_EQ(readAt(kRow2), 0xFDu);
    EXPECT_FALSE(gpio.pinLevel(Gpio::Port::G, Keypad::kAnyKeyPin));
}

// The matrix through the CPU's bus, where bank 3 is decoded only while PB8 is
// nGCS3. The image is left where the monitor enters it, so that no firmware
// handler answers the keys.
class KeypadOnBoard : public FirmwareTest {
protected:
    // ldrb r0, [address] from code of the test's own; the byte, or nullopt if the access faulted.
    std::optional<std::uint32_t> loadByte(std::uint32_t address) {
        constexpr std::uint32_t kCode = 0x0C700000;
        const std::uint32_t program[] = {
            0xE59F0004,  // ldr r0, [pc, #4]: the word at +12
            0xE5D00000,  // ldrb r0, [r0]
            0xE12FFF1E,  // bx lr
            address,
        };
        for (std::uint32_t i = 0; const std::uint32_t w : program) board().write32(kCode + 4 * i++, w);
        const auto r0 = board().cpu.call(kCode, {}, milliseconds(1));
        if (board().diag.hasFaults()) return std::nullopt;
        return r0;
    }
    void setPb8Function(bool nGcs3) {
        const std::uint32_t pconb = board().bus.sfrRead(Gpio::kBase + Gpio::PCONB, 4);
        board().bus.sfrWrite(Gpio::kBase + Gpio::PCONB, nGcs3 ? pconb | 0x100 : pconb & ~0x100u, 4);
    }
};

TEST_F(KeypadOnBoard, RowsAreReadThroughBank3WhilePb8IsNgcs3) {
    setPb8Function(true);
    board().inputs.press(Input::Key5);
    board().inputs.press(Input::KeyC);
    EXPECT_EQ(loadByte(0x060000FB), 0xFBu);
    EXPECT_EQ(loadByte(0x060000EF), 0xF7u);
    EXPECT_EQ(loadByte(0x060000FD), 0xFFu);
    EXPECT_EQ(loadByte(0x060000EB), 0xF3u) << "rows 2 and 4 at once";
    board().inputs.release(Input::Key5);
    EXPECT_EQ(loadByte(0x060000FB), 0xFFu);
}

TEST_F(KeypadOnBoard, WithPb8AnOutputTheReadIsReportedAndNothingAnswers) {
    setPb8Function(false);
    board().inputs.press(Input::Key0);
    EXPECT_EQ(loadByte(0x060000FD), std::nullopt);
    EXPECT_NE(board().reportText().find("read at 0x060000fd while bank 3 (nGCS3 on PB8) is not enabled"),
              std::string::npos)
        << board().reportText();
    board_->diag.clear();  // the fault is what this test is after
}

// PG1's level changes for a press at 1 ms and a release at 21 ms of key 6.
std::vector<std::pair<Picos, bool>> pg1Changes(std::optional<Bounce> bounce) {
    InputBench b;
    std::vector<std::pair<Picos, bool>> changes;
    b.gpio.onPinsChanged(Gpio::Port::G, [&](std::uint32_t before, std::uint32_t after) {
        if ((before ^ after) & 0x2) changes.emplace_back(b.bench.scheduler.now(), (after & 0x2) != 0);
    });
    b.inputs.setBounce(Input::Key6, bounce);
    b.inputs.hold(Input::Key6, milliseconds(1), milliseconds(20));
    b.advanceTo(milliseconds(40));
    EXPECT_FALSE(b.inputs.isDown(Input::Key6));
    return changes;
}

TEST(KeypadBounce, TheSameSeedChattersAlikeAndEveryPressSettles) {
    using Changes = std::vector<std::pair<Picos, bool>>;
    EXPECT_EQ(pg1Changes(std::nullopt), (Changes{{milliseconds(1), false}, {milliseconds(21), true}}));

    const Bounce bounce{milliseconds(5), 42};
    const Changes first = pg1Changes(bounce);
    EXPECT_EQ(pg1Changes(bounce), first);
    EXPECT_NE(pg1Changes(Bounce{milliseconds(5), 43}), first);

    // Each transition chatters within its 5 ms, at 20..800 us steps, and ends in its new state.
    struct Episode {
        Picos start;
        bool settledLevel;
    };
    for (const Episode e : {Episode{milliseconds(1), false}, Episode{milliseconds(21), true}}) {
        Changes episode;
        for (const auto& change : first)
            if (change.first >= e.start && change.first <= e.start + milliseconds(5)) episode.push_back(change);
        ASSERT_GE(episode.size(), 3u) << "no chatter after " << e.start;
        EXPECT_EQ(episode.front(), std::make_pair(e.start, e.settledLevel)) << "the first touch comes at once";
        EXPECT_EQ(episode.back().second, e.settledLevel);
        for (std::size_t i = 1; i < episode.size(); ++i) {
            const Picos gap = episode[i].first - episode[i - 1].first;
            EXPECT_LE(gap, microseconds(800));
            if (i + 1 < episode.size()) {
                EXPECT_GE(gap, microseconds(20));
            }
            EXPECT_NE(episode[i].second, episode[i - 1].second);
        }
    }
    for (const auto& [time, level] : first)
        EXPECT_TRUE(time <= milliseconds(6) || (time >= milliseconds(21) && time <= milliseconds(26)))
            << "a change at " << time << " ps, outside the two bounce windows";
}

}  // namespace
}  // namespace vuzo::testing
