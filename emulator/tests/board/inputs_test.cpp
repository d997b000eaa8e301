// The inputs as the user works them: names, presses now and at given times
// (several at once, asked for in any order), and bounce as the contacts show it.
#include "board/inputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/input_bench.h"

namespace vuzo::testing {
namespace {

TEST(InputsNames, ParseReadsWhatTheNamesSay) {
    struct Case {
        const char* text;
        Input input;
    };
    // Letter case is ignored, and blanks or tabs are allowed around a name and between its two
    // words, as in "key\t 9" and " left ".
    const Case good[] = {
        {"key 0", Input::Key0}, {"key 7", Input::Key7},    {"key a", Input::KeyA},     {"key F", Input::KeyF},
        {"KEY b", Input::KeyB}, {"key\t 9", Input::Key9}, {" left ", Input::LeftButton}, {"Right", Input::RightButton},
    };
    for (const Case& c : good) EXPECT_EQ(parseInput(c.text), c.input) << c.text;
    // "key7" lacks the blank between the words, "key 10" has two digits where one hex digit is
    // due, and a bare "1" does not count as a key.
    for (const char* bad : {"", "key", "key ", "key7", "key 10", "key g", "key -1", "keys 1", "lefty", "middle", "1"})
        EXPECT_EQ(parseInput(bad), std::nullopt) << '"' << bad << '"';

    // Each name handed out must read back as the same input. The round trip would pass with any
    // spelling the parser takes, so the two lines after the loop pin the exact text.
    for (unsigned i = 0; i < kInputCount; ++i) {
        const auto input = static_cast<Input>(i);
        EXPECT_EQ(parseInput(inputName(input)), input) << inputName(input);
    }
    EXPECT_EQ(inputName(Input::KeyC), "key C");
    EXPECT_EQ(inputName(Input::LeftButton), "left");
}

class InputsTest : public ::testing::Test {
protected:
    // Port G's board-driven pins, 1 = high: PG1 (any key), PG6 (left), PG7 (right).
    std::uint32_t lines() { return b.gpio.pinLevels(Gpio::Port::G) & 0xC2; }

    InputBench b;
};

TEST_F(InputsTest, PressAndReleaseNowActAtOnce) {
    b.inputs.press(Input::LeftButton);
    EXPECT_TRUE(b.inputs.isDown(Input::LeftButton));
    EXPECT_TRUE(b.buttons.pressed(PushButtons::Button::Left));
    // With nothing pressed the three pins read 0xC2, and a press pulls its pin low: the left
    // button clears 0x40, leaving 0x82, and key E then clears 0x02, leaving 0x80.
    EXPECT_EQ(lines(), 0x82u);
    b.inputs.press(Input::KeyE);
    EXPECT_TRUE(b.keypad.keyDown(0xE));
    EXPECT_EQ(lines(), 0x80u);
    b.inputs.release(Input::LeftButton);
    b.inputs.release(Input::KeyE);
    EXPECT_EQ(lines(), 0xC2u);
    // Two presses and two releases, each recorded although the clock never moved.
    EXPECT_EQ(b.inputs.history().size(), 4u);
}

TEST_F(InputsTest, ScheduledActionsRunInTimeOrderAtTheirOwnTimes) {
    const Picos ms = milliseconds(1);
    // Asked for out of order, overlapping, two at the same time.
    b.inputs.hold(Input::Key5, 3 * ms, 2 * ms);
    b.inputs.releaseAt(Input::RightButton, 6 * ms);
    b.inputs.pressAt(Input::RightButton, 1 * ms);
    b.inputs.hold(Input::LeftButton, 2 * ms, 1 * ms);
    b.inputs.pressAt(Input::KeyC, 2 * ms);
    b.inputs.releaseAt(Input::KeyC, 4 * ms + microseconds(1));

    struct Sample {
        Picos at;
        std::uint32_t lines;
    };
    // Key 5 is down from 3 to 5 ms, right from 1 to 6, left from 2 to 3, and key C from 2 ms to 1
    // us after 4. PG1 stays low while either key is down, so letting go of key C leaves 0x40, and
    // only key 5's release at 5 ms brings back 0x02. The times must rise, since the clock only
    // advances.
    const Sample samples[] = {
        {ms - 1, 0xC2},  {ms, 0x42},          {2 * ms, 0x00},     {3 * ms - 1, 0x00}, {3 * ms, 0x40},
        {4 * ms, 0x40},  {4 * ms + microseconds(1), 0x40}, {5 * ms, 0x42}, {6 * ms, 0xC2},
    };
    for (const Sample& s : samples) {
        b.advanceTo(s.at);
        EXPECT_EQ(lines(), s.lines) << "at " << s.at << " ps";
    }
    // Changes at the same time keep the order of the calls. At 3 ms key 5's press comes before the
    // left button's release because key 5's hold was asked for first.
    const std::vector<ContactChange> expected{
        {1 * ms, Input::RightButton, true}, {2 * ms, Input::LeftButton, true}, {2 * ms, Input::KeyC, true},
        {3 * ms, Input::Key5, true},        {3 * ms, Input::LeftButton, false},
        {4 * ms + microseconds(1), Input::KeyC, false},
        {5 * ms, Input::Key5, false},       {6 * ms, Input::RightButton, false},
    };
    EXPECT_EQ(b.inputs.history(), expected);
}

TEST_F(InputsTest, ActionsAtOneTimeRunInTheOrderAskedFor) {
    b.writeReg(Gpio::PCONG, 0xC);  // PG1 as EINT1, falling edge: a press shows as a pulse
    b.writeReg(Gpio::EXTINT, 0x20);
    b.inputs.pressAt(Input::Key1, milliseconds(1));
    b.inputs.releaseAt(Input::Key1, milliseconds(1));
    b.inputs.releaseAt(Input::Key2, milliseconds(2));  // not pressed: nothing to release
    b.inputs.pressAt(Input::Key2, milliseconds(2));
    b.advanceTo(milliseconds(3));
    // One fall for key 1 at 1 ms and one for key 2 at 2 ms. Had key 1's pair run the other way
    // round, the key would have stayed down and kept PG1 low, and key 2 could not have made a
    // second fall.
    EXPECT_EQ(b.bench.irq.pulseCount(IrqSource::EINT1), 2);
    EXPECT_FALSE(b.inputs.isDown(Input::Key1));
    EXPECT_TRUE(b.inputs.isDown(Input::Key2));
    const std::vector<ContactChange> expected{{milliseconds(1), Input::Key1, true},
                                              {milliseconds(1), Input::Key1, false},
                                              {milliseconds(2), Input::Key2, true}};
    EXPECT_EQ(b.inputs.history(), expected);
}

TEST_F(InputsTest, ATimeAlreadyPastActsWhenTimeNextMovesAndCancelDropsTheRest) {
    b.advanceTo(milliseconds(5));
    b.inputs.pressAt(Input::Key0, milliseconds(1));
    b.inputs.releaseAt(Input::Key0, milliseconds(9));
    // A press asked for in the past does not act inside the call; it waits for the clock to move,
    // if only by one picosecond.
    EXPECT_FALSE(b.inputs.isDown(Input::Key0));
    b.advanceTo(milliseconds(5) + 1);
    ASSERT_EQ(b.inputs.history().size(), 1u);
    // The change carries the time at which it really happened, 5 ms, not the 1 ms asked for.
    EXPECT_EQ(b.inputs.history()[0].time, milliseconds(5));
    // Cancelling drops the release due at 9 ms but does not lift a key that is already down.
    b.inputs.cancelScheduled();
    b.advanceTo(milliseconds(20));
    EXPECT_TRUE(b.inputs.isDown(Input::Key0)) << "the release was cancelled";
    EXPECT_TRUE(b.inputs.isPressed(Input::Key0));
}

TEST_F(InputsTest, WhileBouncingTheContactMovesAndTheFingerDoesNot) {
    b.inputs.setBounce(Input::LeftButton, Bounce{milliseconds(2), 9});
    b.inputs.pressAt(Input::LeftButton, milliseconds(1));
    std::vector<bool> contact;
    // Sampling every 10 us is finer than the shortest chatter step, so an open contact between two
    // full steps is not missed. The loop runs 1 ms past the end of the 2 ms bounce to see the
    // contact settled.
    for (Picos t = milliseconds(1); t <= milliseconds(4); t += microseconds(10)) {
        b.advanceTo(t);
        // isPressed tells what the finger does and stays true throughout, while isDown tells what
        // the contact does and may flicker.
        EXPECT_TRUE(b.inputs.isPressed(Input::LeftButton));
        EXPECT_EQ(b.inputs.isDown(Input::LeftButton), (lines() & 0x40) == 0) << "the pin follows the contact";
        contact.push_back(b.inputs.isDown(Input::LeftButton));
    }
    EXPECT_NE(std::count(contact.begin(), contact.end(), false), 0) << "no chatter seen";
    EXPECT_TRUE(contact.back());
    for (const ContactChange& c : b.inputs.history()) EXPECT_LE(c.time, milliseconds(3));
}

TEST_F(InputsTest, AReleaseDuringThePressChatterCutsItShort) {
    b.inputs.setBounce(Input::Key9, Bounce{milliseconds(5), 3});
    b.inputs.pressAt(Input::Key9, milliseconds(1));
    b.advanceTo(milliseconds(2));
    b.inputs.setBounce(Input::Key9, std::nullopt);  // the release itself is clean
    const Picos release = milliseconds(2) + microseconds(500);
    b.inputs.releaseAt(Input::Key9, release);
    // The press chatter could have lasted until 6 ms, so running to 30 ms would bring out any of
    // it left over after the release at 2.5 ms.
    b.advanceTo(milliseconds(30));
    const auto& h = b.inputs.history();
    ASSERT_GE(h.size(), 2u);
    for (const ContactChange& c : h) EXPECT_LE(c.time, release) << "the press chatter went on after the release";
    EXPECT_FALSE(b.inputs.isDown(Input::Key9));
    EXPECT_TRUE(b.gpio.pinLevel(Gpio::Port::G, 1));
}

TEST_F(InputsTest, ALongBounceChattersWithinItsIntervalsUntilItsEndAndSettlesThere) {
    // Longer than the test looks: the chatter is drawn as it goes, for as long as it lasts.
    const Picos bounce = seconds(2);
    b.inputs.setBounce(Input::KeyA, Bounce{bounce, 11});
    b.inputs.pressAt(Input::KeyA, milliseconds(1));
    b.advanceTo(milliseconds(1) + bounce + milliseconds(5));
    const auto& h = b.inputs.history();
    // With steps of at most 800 us, 2 s of chatter holds some 2500 changes or more, so 1000 leaves
    // ample room whatever the seed draws.
    ASSERT_GT(h.size(), 1000u);
    EXPECT_EQ(h.front(), (ContactChange{milliseconds(1), Input::KeyA, true}));
    // The last change is left out: it settles the contact at the end of the bounce and may follow
    // its predecessor sooner than the shortest interval.
    for (std::size_t i = 1; i + 1 < h.size(); ++i) {
        ASSERT_GE(h[i].time - h[i - 1].time, Inputs::kShortestBounce) << i;
        ASSERT_LE(h[i].time - h[i - 1].time, Inputs::kLongestBounce) << i;
        ASSERT_NE(h[i].down, h[i - 1].down) << i;
    }
    // The last change but one must lie within one longest interval of the end, or the chatter
    // stopped early.
    EXPECT_GT(h[h.size() - 2].time, milliseconds(1) + bounce - Inputs::kLongestBounce) << "chatter to the end";
    EXPECT_LE(h.back().time, milliseconds(1) + bounce);
    EXPECT_TRUE(h.back().down);
    EXPECT_TRUE(b.inputs.isDown(Input::KeyA));
    b.inputs.cancelScheduled();
}

TEST_F(InputsTest, ThousandsOfOverlappingActionsAskedForInAnyOrderRunAtTheirTimes) {
    // Inputs 0..15 in turn, each held 3 ms from a start 1 ms after the last,
    // asked for backwards: every press and release lands on its own time.
    constexpr int kHolds = 20'000;
    // Hold i starts at i + 1 ms. An input's turn comes again after 16 ms, long after its 3 ms hold
    // has ended, so no input overlaps itself although different inputs do.
    for (int i = kHolds - 1; i >= 0; --i)
        b.inputs.hold(keyInput(static_cast<unsigned>(i % 16)), milliseconds(1) * (i + 1), milliseconds(3));
    b.advanceTo(milliseconds(kHolds + 10));
    const auto& h = b.inputs.history();
    // This counts on the history still keeping all 40,000 changes, so raising kHolds needs a look
    // at its bound.
    ASSERT_EQ(h.size(), 2u * kHolds);
    for (std::size_t i = 1; i < h.size(); ++i) ASSERT_LE(h[i - 1].time, h[i].time) << i;
    std::size_t presses = 0;
    for (const ContactChange& c : h) {
        // The hold is worked out from the time alone: a release at 20 ms gives a start of 17 ms,
        // hence hold 16, which is input 0 again.
        const Picos start = c.down ? c.time : c.time - milliseconds(3);
        const auto hold = static_cast<unsigned>(start / milliseconds(1) - 1);
        ASSERT_EQ(start % milliseconds(1), 0u);
        ASSERT_EQ(c.input, keyInput(hold % 16));
        presses += c.down;
    }
    EXPECT_EQ(presses, static_cast<std::size_t>(kHolds));
}

TEST_F(InputsTest, TheHistoryOfALongRunKeepsItsLatestChangesWithinABound) {
    const std::size_t holds = Inputs::kHistoryKept * 3 / 2;  // three times as many changes as it keeps
    // Hold i presses at 2i + 1 steps of 10 us and releases one step later, so the changes are
    // evenly spaced, one every 10 us.
    for (std::size_t i = 0; i < holds; ++i)
        b.inputs.hold(Input::RightButton, microseconds(10) * (2 * i + 1), microseconds(10));
    b.advanceTo(microseconds(10) * (2 * holds + 1));
    const auto& h = b.inputs.history();
    // The size may swing between the bound and twice the bound, which leaves room to drop old
    // changes in batches.
    EXPECT_GE(h.size(), Inputs::kHistoryKept);
    EXPECT_LE(h.size(), 2 * Inputs::kHistoryKept);
    EXPECT_EQ(h.back(), (ContactChange{microseconds(10) * 2 * holds, Input::RightButton, false}));
    // Even gaps up to the last release show that the kept changes are one unbroken run, with only
    // the oldest dropped.
    for (std::size_t i = 1; i < h.size(); ++i) ASSERT_EQ(h[i].time - h[i - 1].time, microseconds(10)) << i;
}

TEST_F(InputsTest, OneSeedGivesEachInputItsOwnChatter) {
    b.inputs.setBounceAll(Bounce{milliseconds(5), 1});
    // Both buttons get the same seed and the same times, so any difference between the two lists
    // comes from the input itself.
    b.inputs.hold(Input::LeftButton, milliseconds(1), milliseconds(10));
    b.inputs.hold(Input::RightButton, milliseconds(1), milliseconds(10));
    b.advanceTo(milliseconds(30));
    std::vector<Picos> left, right;
    for (const ContactChange& c : b.inputs.history())
        (c.input == Input::LeftButton ? left : right).push_back(c.time);
    EXPECT_NE(left, right);
    // The setting reads back with the seed as given, even for an input that was never pressed.
    EXPECT_EQ(b.inputs.bounce(Input::Key3), (Bounce{milliseconds(5), 1}));
    b.inputs.setBounceAll(std::nullopt);
    EXPECT_EQ(b.inputs.bounce(Input::Key3), std::nullopt);
}

}  // namespace
}  // namespace vuzo::testing
