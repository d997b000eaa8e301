// The soak's parts: the log numbers as the console shows them, the random
// scripts (repeatable, covering every input and kind of event, within their
// bounds), and the checker run on the real image, which must pass a player
// that answers and catch one that does not.
#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <variant>

#include "soak/soak_check.h"
#include "soak/soak_parallel.h"
#include "soak/soak_script.h"
#include "support/firmware_fixture.h"
#include "support/host_commands.h"

namespace vuzo::testing {
namespace {

using soak::checkLogNumbers;
using soak::logNumbers;

// A number counts only right before ")" and one of the main loop's own texts. In the fourth case
// the handler cut in after the 5, so the 5 is dropped and 6 alone is read; "7) something else" and
// a bare "8)" give nothing.
TEST(SoakLogNumbers, AsTheConsoleShowsThem) {
    struct Case {
        const char* console;
        std::vector<std::uint64_t> numbers;
    };
    const Case cases[] = {
        {"", {}},
        {"  - Boton izquierdo pulsado durante 312 ms \n0) log Message : Encendiendo vuzo\n1) Vuzo encendido:\n", {0, 1}},
        // No line end after "Apagado vuzo": the next line runs on.
        {"3) log Message : Apagado vuzo  - Boton derecho pulsado durante 12 ms \n4) log Message : Encendiendo vuzo",
         {3, 4}},
        // The push-button handler's line inside the main loop's: only whole numbers count.
        {"\n5  - Boton izquierdo pulsado durante 40 ms \n6) log Message : Encendiendo vuzo) Vuzo encendido:\n", {6}},
        {"12) Vuzo encendido:\n13) log Message : Apagado vuzo", {12, 13}},
        // Other closing brackets and digits are not log numbers.
        {"(c) 2026, 7) something else, 8)", {}},
        {"Memoria total usada: 20KB (21040 B, 0%)\n", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(logNumbers(c.console), c.numbers) << c.console;
}

// Numbers must rise but may skip, as from 2 to 5, since logNumbers drops a number that a handler's
// line split. Each step that fails to rise is one report: 4, 3, 2 has two such steps, and 0, 2, 1,
// 3 has one, from 2 back to 1.
TEST(SoakLogNumbers, ADuplicateOrAStepBackIsReported) {
    EXPECT_TRUE(checkLogNumbers({}).empty());
    EXPECT_TRUE(checkLogNumbers({0, 1, 2, 5, 6}).empty());
    EXPECT_EQ(checkLogNumbers({0, 1, 1, 2}).size(), 1u);
    EXPECT_EQ(checkLogNumbers({0, 2, 1, 3}).size(), 1u);
    EXPECT_EQ(checkLogNumbers({4, 3, 2}).size(), 2u);
}

// The last field asks for no number of events, so the 600 s alone decide how long the script
// grows.
soak::SoakScript longScript(std::uint64_t seed) {
    return soak::generateSoakScript({seed, seconds(600), seconds(90), 0});
}

// The console after the banner: the main loop's power-on lines, with the
// handlers' lines anywhere, even inside one of them.
TEST(SoakWholeLines, ALostOrDoubledCharacterIsFoundWhereverAHandlerCutIn) {
    // The console needs the complete banner, both rows of stars, before anything after it is
    // judged; the last check of this test passes a lone part of a row for that reason.
    const std::string banner = std::string(43, '*') + "\r\n\r\nMTyR Firmware\r\n" + std::string(43, '*') + "\r\n";
    const std::string left = "  - Boton izquierdo pulsado durante 299 ms \r\n";
    struct Case {
        const char* what;
        std::string console;
        // True when checkWholeLines must return no complaint. An unfinished last line still counts
        // as whole, because a run may stop at any character.
        bool whole;
    };
    // With the handler's line taken out, "1) Vuzo ence" and "ndido:" join to the full text and
    // pass. In the first failing case "encend" and "do:" join to "encenddo:", one letter short,
    // although each half looks plausible alone.
    const Case cases[] = {
        {"a power-on", banner + left + "0) log Message : Encendiendo vuzo\r\n1) Vuzo encendido:\r\n", true},
        {"a handler's line inside the main loop's",
         banner + left + "0) log Message : Encendiendo vuzo\r\n1) Vuzo ence  - Boton derecho pulsado durante 49 ms "
                         "\r\nndido:\r\n  - KEYPAD FAILURE\r\n",
         true},
        {"the run ended in the middle of a line", banner + left + "0) log Message : Encendiendo vuzo\r\n1) Vuzo en",
         true},
        {"a power-off leaves its line open",
         banner + "  - Boton derecho pulsado durante 312 ms \r\n0) log Message : Apagado vuzo  - PB FAILURE\r\n", true},
        {"a character of the main loop's line lost where a handler cut in",
         banner + left + "0) log Message : Encendiendo vuzo\r\n1) Vuzo encend  - Boton derecho pulsado durante 49 ms "
                         "\r\ndo:\r\n",
         false},
        {"a character doubled", banner + left + "0) log Message : Encendiendo vuzo\r\n1) Vuzo encendiido:\r\n", false},
        {"a character of a handler's line lost",
         banner + "  - Boton izquierdo pulsado durnte 299 ms \r\n0) log Message : Encendiendo vuzo", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(soak::checkWholeLines(c.console).empty(), c.whole) << c.what;
    EXPECT_TRUE(soak::checkWholeLines("*******").empty()) << "a banner still going out is not judged";
}

// cutPlanScript generates a script again from its plan instead of keeping the text, so the text
// may depend on nothing but the plan.
TEST(SoakScript, TheSameSeedGivesTheSameScript) {
    EXPECT_EQ(longScript(7).text, longScript(7).text);
    EXPECT_NE(longScript(7).text, longScript(8).text);
}

// Reads the generated text back through the parser and folds its steps into the extremes and flags
// checked at the end. The seed is fixed, so the result is the same on each run, but a change to
// the order of the generator's random draws can move the extremes.
TEST(SoakScript, UsesEveryInputAndEveryKindOfEventWithinBounds) {
    const soak::SoakScript generated = longScript(3);
    const Script script = Script::parseText(generated.text, "soak");
    std::set<Input> held;
    // Starting values that the first hold replaces, so the loop needs no special case for it.
    Picos shortest = kNever, longest = 0;
    bool bounceOn = false, bounceOff = false, typed = false, rightLong = false;
    unsigned probeShots = 0;
    for (const ScriptStep& step : script.steps()) {
        if (const auto* h = std::get_if<ScriptStep::Hold>(&step.action)) {
            held.insert(h->input);
            shortest = std::min(shortest, h->duration);
            longest = std::max(longest, h->duration);
            // Tracked apart from the longest hold, which may belong to any input and so says
            // nothing about the right button.
            rightLong |= h->input == Input::RightButton && h->duration >= milliseconds(200);
        } else if (const auto* b = std::get_if<ScriptStep::SetBounce>(&step.action)) {
            (b->bounce ? bounceOn : bounceOff) = true;
            // A bounce step without a value turns bouncing off, so there is a duration to check
            // only when one is set.
            if (b->bounce) {
                EXPECT_LE(b->bounce->duration, milliseconds(20));
            }
        } else if (std::holds_alternative<ScriptStep::Type>(step.action)) {
            typed = true;
        } else if (const auto* s = std::get_if<ScriptStep::Screenshot>(&step.action)) {
            // Screenshots belong to the probes alone: one under any other name fails here, and it
            // would also upset the count checked below.
            soak::ProbeShot shot{};
            EXPECT_TRUE(soak::parseProbeShot(s->file.filename().string(), shot)) << s->file;
            ++probeShots;
        }
    }
    EXPECT_EQ(held.size(), kInputCount);
    // The range is checked from both sides: no hold is under 1 ms or over 3 s, yet one is under 2
    // ms and one over 2 s, so the draws do come near both ends.
    EXPECT_GE(shortest, milliseconds(1));
    EXPECT_LT(shortest, milliseconds(2));
    EXPECT_LE(longest, seconds(3));
    EXPECT_GT(longest, seconds(2));
    EXPECT_TRUE(bounceOn && bounceOff && typed && rightLong);
    EXPECT_EQ(probeShots, generated.probes * soak::kProbeShots);
    // In whole numbers 600 / 110 is 5, so the ten minutes must hold at least five probes.
    EXPECT_GE(generated.probes, 600u / 110u);
    EXPECT_GE(script.endTime(), seconds(600));
    // The script ends with a probe: its last shot is the last step before `end`.
    const auto& steps = script.steps();
    // Stops the test here on a shorter script, where size() - 2 would wrap round to a huge index.
    ASSERT_GE(steps.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<ScriptStep::End>(steps.back().action));
    EXPECT_TRUE(std::holds_alternative<ScriptStep::Screenshot>(steps[steps.size() - 2].action));
}

// Length and event count are both lower limits: 400 events do not fit in this plan's 60 s, so the
// script runs on until it has them.
TEST(SoakScript, GrowsPastItsTimeForTheEventsAskedFor) {
    const soak::SoakScript generated = soak::generateSoakScript({5, seconds(60), seconds(30), 400});
    EXPECT_GE(generated.events, 400u);
    EXPECT_GT(generated.endTime, seconds(60));
}

// A cut keeps the lines up to the given one and closes them with a single end line at the given
// time. That is why no step of the cut script may have a line number above the picture's plus one.
TEST(SoakScript, ACutScriptEndsAfterTheLineItWasCutAt) {
    const std::string text = longScript(4).text;
    const Script whole = Script::parseText(text, "whole");
    // Cut at the first probe's second picture.
    const auto shot = std::find_if(whole.steps().begin(), whole.steps().end(), [](const ScriptStep& step) {
        const auto* s = std::get_if<ScriptStep::Screenshot>(&step.action);
        return s != nullptr && s->file == "probe-0-1.png";
    });
    // The iterator is dereferenced from here on, so a script without that picture must stop the
    // test.
    ASSERT_NE(shot, whole.steps().end());
    const Script cut = Script::parseText(soak::cutScript(text, shot->line, shot->time + milliseconds(500)), "cut");
    ASSERT_GE(cut.steps().size(), 2u);
    EXPECT_TRUE(std::holds_alternative<ScriptStep::End>(cut.steps().back().action));
    EXPECT_EQ(cut.endTime(), shot->time + milliseconds(500));
    const ScriptStep& last = cut.steps()[cut.steps().size() - 2];
    EXPECT_EQ(last.line, shot->line);
    EXPECT_EQ(last.action, shot->action);
    for (const ScriptStep& step : cut.steps()) EXPECT_LE(step.line, shot->line + 1);
}

// A script generated piece by piece is the script generated whole, and a
// cut one generated again only as far as the cut is the whole one cut.
TEST(SoakScript, ItsPiecesFollowInTimeAndAreTheWholeScript) {
    const soak::SoakPlan plan{9, seconds(900), seconds(60), 0};
    const soak::SoakScript whole = soak::generateSoakScript(plan);
    soak::SoakGenerator generator(plan);
    std::string joined;
    unsigned pieces = 0, firstLine = 1;
    std::vector<std::pair<unsigned, Picos>> steps;  // line and time, in the order they run
    while (!generator.done()) {
        const std::string piece = generator.next();
        // Parsed alone, a piece would number its lines from 1; firstLine gives them their place in
        // the whole script. Its times already count from the start of the script, or the
        // comparison with the whole one would fail.
        const Script script = Script::parseText(piece, "piece", {}, firstLine);
        for (const ScriptStep& step : script.steps()) steps.emplace_back(step.line, step.time);
        firstLine += static_cast<unsigned>(std::count(piece.begin(), piece.end(), '\n'));
        joined += piece;
        ++pieces;
    }
    // Enough pieces that the joins between them are really put to the test.
    EXPECT_GT(pieces, 5u);
    EXPECT_EQ(joined, whole.text);
    // Run piece after piece, the steps come as the whole script's do, numbered as its lines.
    std::vector<std::pair<unsigned, Picos>> wholeSteps;
    const Script wholeScript = Script::parseText(whole.text, "whole");
    for (const ScriptStep& step : wholeScript.steps())
        wholeSteps.emplace_back(step.line, step.time);
    EXPECT_EQ(steps, wholeSteps);
    EXPECT_EQ(generator.events(), whole.events);
    EXPECT_EQ(generator.endTime(), whole.endTime);

    // Cuts early and further on, each with its end at 100 s: generating only as far as the cut
    // must give the same text as cutting the finished script.
    for (const unsigned line : {3u, 150u, 400u}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(soak::cutPlanScript(plan, line, seconds(100)), soak::cutScript(whole.text, line, seconds(100)));
    }
    EXPECT_EQ(soak::cutPlanScript(plan, 0, 0), whole.text);
}

TEST(SoakSeeds, NumbersAndRangesInOrder) {
    struct Case {
        std::vector<std::string> items;
        std::vector<std::uint64_t> seeds;
    };
    // Seeds keep the order they were given in and are not sorted: "3", "2-2", "8" gives 3, 2, 8.
    // The last case is the largest 64-bit value, which must not overflow.
    const Case good[] = {
        {{"7"}, {7}},
        {{"1-4"}, {1, 2, 3, 4}},
        {{"1,5,9-11"}, {1, 5, 9, 10, 11}},
        {{"3", "2-2", "8"}, {3, 2, 8}},
        {{"18446744073709551615"}, {18446744073709551615ull}},
    };
    for (const Case& c : good) EXPECT_EQ(soak::parseSeedList(c.items), c.seeds) << c.items.front();
    // Besides malformed text this refuses a range that runs backwards, one with far too many seeds
    // and a number beyond 64 bits. The signs in "-3" and "+5" need refusing on purpose, as the C
    // library's number parsers accept them.
    for (const char* bad : {"", "x", "4-2", "1-", "-3", "1,,2", "1-2-3", "+5", "0-2000000", "99999999999999999999"})
        EXPECT_THROW(soak::parseSeedList({bad}), std::invalid_argument) << bad;
}

TEST(SoakTotals, AWorkersLineReadsBackAndAddsUp) {
    soak::SoakTotals one{1, 1, 321, 40, 2, 16, 20, 3600.25, 12.5, 51234};
    soak::SoakTotals back;
    ASSERT_TRUE(soak::SoakTotals::parseWorkerLine(one.workerLine(), back));
    // Comparing the printed lines covers each printed field at once. The board time below is
    // compared exactly, which works because 3600.25 has an exact binary form.
    EXPECT_EQ(back.workerLine(), one.workerLine());
    EXPECT_EQ(back.boardSeconds, 3600.25);
    // A line with too few fields and one with text after the last field are both refused, so a
    // damaged line cannot add wrong numbers to the totals.
    for (const char* bad : {"", "seed 1: 30 events", "soak-worker: 1 2 3", "soak-worker: 1 1 1 1 1 1 1 1 1 1 x"})
        EXPECT_FALSE(soak::SoakTotals::parseWorkerLine(bad, back)) << bad;
    soak::SoakTotals sum;
    sum.add(one);
    // The smaller peak is added second, so a sum that simply kept the latest value would end at
    // 40000 and fail.
    sum.add({1, 0, 79, 10, 0, 4, 5, 100, 1, 40000});
    EXPECT_EQ(sum.runs, 2u);
    EXPECT_EQ(sum.failedRuns, 1u);
    EXPECT_EQ(sum.events, 400u);
    EXPECT_EQ(sum.peakKiB, 51234) << "the largest run's, not a sum";
}

// Several seeds: a process each, two at a time; each seed's line once, and
// totals that add the lines up.
TEST(SoakSeeds, SeveralSeedsRunAsAProcessEachAndAddUp) {
    // Three seeds with two jobs make one seed wait for a free place. The echo appends the exit
    // status to the captured output, where the last check looks for it.
    const std::string out = commandOutput("'" VUZO_SOAK_PATH "' --firmware '" VUZO_FIRMWARE_DIR
                                          "/vuzo.elf' --media '" VUZO_MEDIA_DIR
                                          "/manifest.txt' --seed 2,5-6 --jobs 2 --board-seconds 20; echo exit $?");
    unsigned events = 0, lines = 0;
    for (const char* seed : {"seed 2: ", "seed 5: ", "seed 6: "}) {
        // Each seed is looked up in the whole output, because processes that run side by side may
        // finish in any order.
        const std::size_t at = out.find(seed);
        ASSERT_NE(at, std::string::npos) << seed << "\n" << out;
        EXPECT_EQ(out.find(seed, at + 1), std::string::npos) << "once:\n" << out;
        unsigned n = 0;
        // Reads the count that follows the seed's label, to be added up here and compared with the
        // total the program prints.
        ASSERT_EQ(std::sscanf(out.c_str() + at + std::strlen(seed), "%u events", &n), 1) << out;
        EXPECT_NE(out.find("peak memory", at), std::string::npos) << out;
        events += n;
        ++lines;
    }
    EXPECT_EQ(out.find("soak-worker:"), std::string::npos) << "the workers' own lines stay between them:\n" << out;
    EXPECT_NE(out.find("soak: 3 runs, 2 at a time, " + std::to_string(events) + " events"), std::string::npos) << out;
    EXPECT_NE(out.find("0 of 3 runs failed; peak memory "), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("exit 0\n")) << out;
}

TEST(SoakProbeShot, NamesReadBack) {
    soak::ProbeShot shot{};
    ASSERT_TRUE(soak::parseProbeShot("probe-12-3.png", shot));
    EXPECT_EQ(shot.probe, 12u);
    EXPECT_EQ(shot.shot, 3u);
    // Shots run from 0 to 3, so "probe-1-4.png" is out of range; "probe-1-0.pngx" shows that the
    // name must match to its last character.
    for (const char* bad : {"probe-1-4.png", "probe-1-0.pngx", "probe-1.png", "shot-1-0.png", "probe-1-0.jpg"})
        EXPECT_FALSE(soak::parseProbeShot(bad, shot)) << bad;
}

class SoakCheck : public ::testing::Test {
protected:
    // The reference pictures are taken from a fresh board once for the whole suite, and run passes
    // them to each soak. They must not be changed by a test, since the others share them.
    static void SetUpTestSuite() { fresh_ = soak::freshBoardPanels(firmwareImage(), defaultMedia()); }
    static soak::SoakResult run(const std::string& text) {
        return soak::runSoakScript(Script::parseText(text, "t.txt"), firmwareImage(), defaultMedia(), fresh_);
    }
    // Static because SetUpTestSuite fills it before the first fixture object exists.
    static soak::ProbePanels fresh_;
};
soak::ProbePanels SoakCheck::fresh_;

// If two reference pictures were equal, a player stuck on one screen could pass for having reached
// the other. The loops compare each pair once, six pairs for four pictures.
TEST_F(SoakCheck, TheProbesPicturesAreFourDifferentScreens) {
    for (unsigned a = 0; a < soak::kProbeShots; ++a)
        for (unsigned b = a + 1; b < soak::kProbeShots; ++b) EXPECT_NE(fresh_[a], fresh_[b]) << a << " " << b;
}

TEST_F(SoakCheck, APlayerThatAnswersPasses) {
    // Used first (a song, the photos, a power cycle), then left alone and probed.
    const std::string text = "at 1.5s hold key 5 100ms\nat 3s hold key 1 100ms\nat 4s hold key B 100ms\n"
                             "at 5s hold key B 100ms\nat 6s hold key 5 100ms\nat 7s hold key 7 100ms\n"
                             "at 8s hold right 400ms\nat 16s hold left 200ms\n" +
                             soak::probeScriptText(0, seconds(30)) + "at 38s end\n";
    const soak::SoakResult r = run(text);
    EXPECT_TRUE(r.ok()) << ::testing::PrintToString(r.failures);
    // Counted as well as ok(), so that a probe that took no pictures cannot pass unnoticed.
    EXPECT_EQ(r.probeShots, soak::kProbeShots);
    EXPECT_EQ(r.logLines, 5u);  // two power-ons (two lines each) and a power-off
}

// A plan run a piece at a time, the console read as it comes, judges as the
// whole script run at once does.
TEST_F(SoakCheck, APlanRunInPiecesIsJudgedAsItsWholeScript) {
    const soak::SoakPlan plan{3, seconds(240), seconds(60), 0};
    const soak::SoakScript whole = soak::generateSoakScript(plan);
    const soak::SoakResult once = run(whole.text);
    const soak::SoakResult pieces = soak::runSoakPlan(plan, firmwareImage(), defaultMedia(), fresh_);
    EXPECT_TRUE(pieces.ok()) << ::testing::PrintToString(pieces.failures);
    EXPECT_EQ(pieces.checksHeld, once.checksHeld);
    EXPECT_EQ(pieces.probeShots, once.probeShots);
    EXPECT_EQ(pieces.logLines, once.logLines);
    // A power-on logs two lines and a power-off one, so more than 4 lines means the power was
    // cycled during the run and the log numbers had something to go wrong in.
    EXPECT_GT(pieces.logLines, 4u);
    EXPECT_EQ(pieces.boardTime, once.boardTime);
    EXPECT_EQ(pieces.events, whole.events);
}

TEST_F(SoakCheck, APlayerThatDoesNotAnswerIsCaught) {
    // A power-off pressed just before the probe: the farewell and the blank
    // screen take the probe's power-on and menu keys, as a player that has
    // stopped answering would.
    const std::string text = "at 1.5s hold right 400ms\n" + soak::probeScriptText(0, milliseconds(2500)) +
                             "at 11s end\n";
    // The button is held from 1.5 s to 1.9 s and the probe starts at 2.5 s, which leaves the
    // power-off too little time to finish.
    const soak::SoakResult r = run(text);
    EXPECT_FALSE(r.ok());
    ASSERT_FALSE(r.failures.empty());
    EXPECT_NE(r.failures.front().find("probe 0, picture 0"), std::string::npos) << r.failures.front();
}

TEST_F(SoakCheck, AStateKeptBeforeTheFailureReachesItAgainInASecond) {
    const std::string text = "at 1.5s hold right 400ms\n" + soak::probeScriptText(0, milliseconds(2500)) +
                             "at 11s end\n";
    const Script script = Script::parseText(text, "t.txt");
    const soak::SoakResult whole = run(text);
    // The times below are read from this optional, so a run without a failure must end the test
    // here.
    ASSERT_TRUE(whole.firstFailureTime);
    // The failure is noted at the moment of the probe's picture, not at the end of the run; the 10
    // microseconds allow for the board stopping slightly after the requested time.
    EXPECT_GE(*whole.firstFailureTime, whole.firstFailedProbeTime);
    EXPECT_LT(*whole.firstFailureTime, whole.firstFailedProbeTime + microseconds(10));
    const Picos before = *whole.firstFailureTime - soak::kStateBeforeFailure;
    const std::string state = std::string(VUZO_TEST_OUTPUT_DIR) + "/soak-before-failure.state";
    // This run is made only for the state it writes at that moment, so its result is dropped.
    soak::runSoakScript(script, firmwareImage(), defaultMedia(), fresh_,
                        soak::RunSettings{.keepAt = before, .keepIn = state});

    // Takes the same full script as before; the saved state decides where in it the run picks up.
    const soak::SoakResult again =
        soak::runSoakScript(script, firmwareImage(), defaultMedia(), fresh_, soak::RunSettings{.fromState = state});
    // Removed before the assertions, since a failed ASSERT leaves the test at once and would leave
    // the file behind.
    std::filesystem::remove(state);
    ASSERT_FALSE(again.failures.empty());
    EXPECT_EQ(again.failures.front(), whole.failures.front());
    EXPECT_EQ(again.firstFailedProbeLine, whole.firstFailedProbeLine);
    // Equal board times show that a resumed run counts from the start of the script and not from
    // the saved state.
    EXPECT_EQ(again.boardTime, whole.boardTime);
}

}  // namespace
}  // namespace vuzo::testing
