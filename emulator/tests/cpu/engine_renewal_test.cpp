// The CPU engine closed and opened afresh between blocks (which a long run
// does every few thousand exact stops, to give back the engine's code
// buffer): the board runs on as if it had kept the one engine.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/firmware_fixture.h"

namespace vuzo::testing {
namespace {

struct Outcome {
    std::string console;
    std::vector<std::uint8_t> panel;
    Picos time = 0;
    std::uint64_t instructions = 0, exceptions = 0, frames = 0, sound = 0;
    std::uint64_t renewals = 0;
};

class EngineRenewal : public PlayerTest {
protected:
    // Power-on, the menu and a song, with bounce on every contact: handlers
    // coming in at exact instructions all along, and the song's transfers.
    Outcome run(std::uint64_t exactStopsPerEngine) {
        SetUp();
        board().cpu.setExactStopsPerEngine(exactStopsPerEngine);
        for (Input input : {Input::LeftButton, keyInput(0x1), keyInput(0x5)})
            board().inputs.setBounce(input, Bounce{milliseconds(2), 7});
        board().inputs.hold(Input::LeftButton, seconds(1), milliseconds(300));
        board().inputs.hold(keyInput(0x1), milliseconds(4500), milliseconds(150));
        board().inputs.hold(keyInput(0x5), milliseconds(5500), milliseconds(150));
        runFor(seconds(8) - board().now());
        Outcome o;
        o.console = console();
        o.panel = board().panel.grey();
        o.time = board().now();
        o.instructions = board().cpu.instructionsExecuted();
        o.exceptions = board().cpu.exceptionsTaken();
        for (const AudioBlock& block : board().codec.output())
            for (const StereoFrame& f : block.frames) {
                ++o.frames;
                o.sound = o.sound * 1'000'003 + static_cast<std::uint16_t>(f.left) * 65'536u +
                          static_cast<std::uint16_t>(f.right);
            }
        o.renewals = board().cpu.engineRenewals();
        TearDown();
        return o;
    }
};

TEST_F(EngineRenewal, ABoardThatRenewsItsEngineAtEveryChanceRunsAsOneThatKeepsIt) {
    const Outcome kept = run(std::numeric_limits<std::uint64_t>::max());
    const Outcome renewed = run(1);
    EXPECT_EQ(kept.renewals, 0u);
    // A renewal after every exact stop: each bounce edge and character that
    // could raise a request inside a block (some forty here).
    EXPECT_GT(renewed.renewals, 30u) << "exact stops enough to renew the engine often";
    EXPECT_NE(kept.console.find("Vuzo encendido"), std::string::npos) << kept.console;
    EXPECT_GT(kept.frames, 0u) << "the song played";
    EXPECT_EQ(renewed.console, kept.console);
    EXPECT_EQ(renewed.panel, kept.panel);
    EXPECT_EQ(renewed.time, kept.time);
    EXPECT_EQ(renewed.instructions, kept.instructions);
    EXPECT_EQ(renewed.exceptions, kept.exceptions);
    EXPECT_EQ(renewed.frames, kept.frames);
    EXPECT_EQ(renewed.sound, kept.sound);
}

}  // namespace
}  // namespace vuzo::testing
