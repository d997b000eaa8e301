// A saved board goes on exactly as the board it was saved from: the same
// console, panel, samples, RAM and instruction count, and the same state
// again later, whichever moment it was cut at.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "board/s3cev40.h"
#include "core/saved_state.h"
#include "support/firmware_fixture.h"

namespace vuzo {
namespace {

using testing::defaultMedia;
using testing::firmwareImage;

constexpr Picos kEnd = milliseconds(9500);

std::unique_ptr<Board> freshBoard() {
    auto board = std::make_unique<Board>(BoardOptions{});
    board->load(firmwareImage(), defaultMedia());
    return board;
}

// Power on, the first song from the menu, the next song; bouncing contacts
// and bytes typed on the console throughout. Everything is queued at once,
// so a saved board carries what is still to come.
std::unique_ptr<Board> scenarioBoard() {
    auto board = freshBoard();
    board->inputs.setBounceAll(Bounce{milliseconds(3), 7});
    board->inputs.hold(Input::LeftButton, milliseconds(1500), milliseconds(300));
    board->inputs.hold(keyInput(5), milliseconds(5000), milliseconds(100));
    board->inputs.hold(keyInput(7), milliseconds(8000), milliseconds(100));
    board->console.type("hello, board");
    return board;
}

struct TimedFrame {
    Picos time;
    StereoFrame frame;
    bool operator==(const TimedFrame&) const = default;
};

std::vector<TimedFrame> framesOf(const Board& board) {
    std::vector<TimedFrame> out;
    for (const AudioBlock& block : board.codec.output())
        for (std::size_t i = 0; i < block.frames.size(); ++i) out.push_back({block.timeOf(i), block.frames[i]});
    return out;
}

// A moment to cut the run at, and what shows that the board is in the
// middle of it then (`skipped`: instructions skipped in the last millisecond).
struct Cut {
    const char* what;
    Picos at;
    bool (*isSo)(const Board& board, std::uint64_t skipped);
};

void PrintTo(const Cut& cut, std::ostream* out) { *out << cut.what; }

std::size_t changesSince(const Board& board, Input input, Picos since) {
    std::size_t n = 0;
    for (const ContactChange& c : board.inputs.history()) n += c.input == input && c.time >= since;
    return n;
}

class BoardStateCut : public ::testing::TestWithParam<Cut> {};

// What a run to the end gives, once for every cut.
struct Reference {
    std::string console;
    std::vector<std::uint8_t> panel;
    std::vector<TimedFrame> frames;
    std::vector<std::uint8_t> ram;
    std::uint64_t instructions;
    std::vector<std::uint8_t> state;
};

const Reference& reference() {
    static const Reference r = [] {
        auto board = scenarioBoard();
        EXPECT_EQ(board->runUntil(kEnd), StopReason::TimeReached);
        EXPECT_FALSE(board->diag.hasFaults()) << board->reportText();
        return Reference{board->console.text(), board->panel.grey(), framesOf(*board), board->bus.ram(),
                         board->cpu.instructionsExecuted(), board->saveState()};
    }();
    return r;
}

TEST_P(BoardStateCut, GoesOnAsTheUninterruptedRun) {
    const Cut cut = GetParam();
    const Reference& whole = reference();

    auto first = scenarioBoard();
    ASSERT_EQ(first->runUntil(cut.at - milliseconds(1)), StopReason::TimeReached);
    const std::uint64_t skippedBefore = first->cpu.instructionsSkipped();
    ASSERT_EQ(first->runUntil(cut.at), StopReason::TimeReached);
    EXPECT_TRUE(cut.isSo(*first, first->cpu.instructionsSkipped() - skippedBefore)) << "not in " << cut.what;
    const std::vector<std::uint8_t> state = first->saveState();
    const std::vector<TimedFrame> framesBefore = framesOf(*first);

    auto second = freshBoard();
    second->loadState(state);
    EXPECT_EQ(Board::stateDifference(state, second->saveState()), "");
    EXPECT_EQ(second->now(), first->now());
    ASSERT_EQ(second->runUntil(kEnd), StopReason::TimeReached);
    EXPECT_FALSE(second->diag.hasFaults()) << second->reportText();

    EXPECT_EQ(second->console.text(), whole.console);
    EXPECT_EQ(second->panel.grey(), whole.panel);
    std::vector<TimedFrame> frames = framesBefore;
    const std::vector<TimedFrame> after = framesOf(*second);
    frames.insert(frames.end(), after.begin(), after.end());
    EXPECT_EQ(frames.size(), whole.frames.size());
    EXPECT_TRUE(frames == whole.frames) << "the samples differ";
    EXPECT_TRUE(second->bus.ram() == whole.ram) << "RAM differs";
    EXPECT_EQ(second->cpu.instructionsExecuted(), whole.instructions);
    EXPECT_EQ(Board::stateDifference(second->saveState(), whole.state), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, BoardStateCut,
    ::testing::Values(
        Cut{"a bouncing contact", microseconds(1501500),
            [](const Board& b, std::uint64_t) { return changesSince(b, Input::LeftButton, milliseconds(1500)) > 1; }},
        Cut{"a held button", milliseconds(1650),
            [](const Board& b, std::uint64_t) { return b.inputs.isDown(Input::LeftButton); }},
        Cut{"a busy wait being skipped", milliseconds(2500), [](const Board&, std::uint64_t skipped) { return skipped > 0; }},
        Cut{"a held key", milliseconds(5050), [](const Board& b, std::uint64_t) { return b.inputs.isDown(keyInput(5)); }},
        Cut{"a debounce delay", milliseconds(5150),
            [](const Board& b, std::uint64_t skipped) {
                return !b.inputs.isPressed(keyInput(5)) && skipped > 0 && b.codec.output().empty();
            }},
        Cut{"a song's transfer", milliseconds(7000),
            [](const Board& b, std::uint64_t) { return !b.codec.output().empty(); }}),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
}  // namespace vuzo
