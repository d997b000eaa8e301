// A board with the real firmware image loaded, as the monitor leaves it at
// main, for tests that judge the firmware by what the board shows. Strict:
// any fault the emulator reports fails the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/s3cev40.h"
#include "debug/coverage.h"

namespace vuzo::testing {

const FirmwareImage& firmwareImage();
// The options the fixtures build their boards with: strict, every device
// write logged, and busy waits skipped unless VUZO_NO_SKIP is set in the
// environment (VUZO_NO_SKIP=1 ctest runs every firmware test with every
// instruction executed).
BoardOptions testBoardOptions();
// The default pack that the build makes.
const MediaPack& defaultMedia();
// A song's bytes as the frames they hold: 16-bit little-endian, left then right.
std::vector<StereoFrame> framesOf(const std::vector<std::uint8_t>& bytes);

class FirmwareTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Board& board() { return *board_; }

    void runFor(Picos duration);
    // Runs until the console has shown `text` (after byte `from`), or fails
    // the test after `limit` of board time.
    void runUntilConsoleShows(const std::string& text, Picos limit = seconds(5), std::size_t from = 0);
    // Boot: sys_init's banner has been sent and main is in its loop.
    void bootToMainLoop();

    // Calls a firmware function, failing the test if it does not return.
    std::uint32_t call(const std::string& function, std::initializer_list<std::uint32_t> args = {},
                       Picos timeout = seconds(10));

    std::uint32_t addressOf(const std::string& symbol) const { return board_->addressOf(symbol); }
    std::uint32_t word(const std::string& symbol) const { return board_->read32(addressOf(symbol)); }
    void setWord(const std::string& symbol, std::uint32_t value) { board_->write32(addressOf(symbol), value); }

    std::string console() const { return board_->console.text(); }
    // Device writes (the SFRs and board devices) to one address, in order.
    std::vector<DeviceWrite> writesTo(std::uint32_t address, std::size_t fromIndex = 0) const;

    std::unique_ptr<Board> board_;

protected:
    // `make coverage`: with VUZO_COVERAGE_DIR set, each test leaves the firmware lines it ran there.
    void startCoverage();
    std::unique_ptr<Coverage> coverage_;
};

// The firmware with the default media pack in RAM, as `make run` starts it.
class PlayerTest : public FirmwareTest {
protected:
    void SetUp() override;

    // The bytes of the pack's entry `name` (its firmware constant's name).
    const std::vector<std::uint8_t>& mediaFile(const std::string& name) const;
    // Saves what the panel shows as <test output>/screens/<suite>-<test>-<what>.png, for a reader to look at.
    void savePicture(const std::string& what);
};

}  // namespace vuzo::testing
