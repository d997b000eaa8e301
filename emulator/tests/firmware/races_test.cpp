// Races between the main loop and the handlers that interrupt it, provoked
// at the exact instruction: a press placed so that its interrupt is taken
// between two instructions of the main loop that belong together.
#include <gtest/gtest.h>

#include "support/firmware_fixture.h"

namespace vuzo::testing {
namespace {

constexpr std::uint32_t UTXH0 = 0x01D00020;
constexpr Picos kInstruction = 62'500;  // four cycles at 64 MHz

class Races : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        bootToMainLoop();
    }
    // The power-on of a left press at 1 s: the main loop prints its line after the splash.
    void powerOn() { board().inputs.hold(Input::LeftButton, seconds(1), milliseconds(300)); }
};

// The main loop prints its power-on line while a push-button handler, which
// prints a line of its own, can come in. Whatever instruction of the loop's
// printing the handler interrupts, no character of either line is lost.
TEST_F(Races, AHandlerPrintingInsideTheMainLoopsPrintingLosesNoCharacter) {
    const std::string line = ") Vuzo encendido:\r\n";
    powerOn();
    ASSERT_NO_FATAL_FAILURE(runUntilConsoleShows(line, seconds(4)));
    // The main loop's writes of the line's characters after the first few, when the FIFO has filled.
    std::vector<Picos> writes;
    for (const DeviceWrite& w : writesTo(UTXH0))
        if (w.time > seconds(3)) writes.push_back(w.time);
    ASSERT_GE(writes.size(), 12u);
    for (std::size_t c : {4u, 9u}) {
        for (Picos before = 1; before <= 4; ++before) {
            SCOPED_TRACE("the handler's request " + std::to_string(before) + " instructions before character " +
                         std::to_string(c) + " of the line");
            SetUp();
            powerOn();
            board().inputs.hold(Input::RightButton, writes[c] - before * kInstruction, milliseconds(50));
            ASSERT_NO_FATAL_FAILURE(runFor(seconds(4) - board().now()));
            std::string text = console();
            const std::size_t handler = text.find("  - Boton derecho pulsado durante ");
            ASSERT_NE(handler, std::string::npos) << text;
            const std::size_t end = text.find(" ms \r\n", handler);
            ASSERT_NE(end, std::string::npos) << "the handler's own line is whole:\n" << text;
            text.erase(handler, end + 6 - handler);
            EXPECT_NE(text.find(line), std::string::npos) << console();
            TearDown();
        }
    }
}

}  // namespace
}  // namespace vuzo::testing
