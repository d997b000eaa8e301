// Runner scripts: what each line means, what a bad line is told, and a run of
// the real image driven by a script (inputs on their exact times, checks that
// hold and fail, a picture written).
#include "frontend/script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "support/firmware_fixture.h"
#include "support/host_commands.h"

namespace vuzo::testing {
namespace {

using Step = ScriptStep;

// Checks the script parser on text alone, then hands parsed scripts to runScript on an emulated
// board. The parser sorts `at` lines by time into steps() and keeps `after` and `wait` lines in
// file order in sequence(); a bad line throws an InputError whose text is compared whole. The run
// tests read the result's counts and failures, then look for the same events in the board's own
// records, the console's timed bytes and the history of the inputs. Those records are what tie a
// script's times to what the board really saw.
const std::filesystem::path kFolder = "/scripts";

// "t.txt" is the name given to the script, while the folder is what relative file names in the
// line are joined to.
Script parseOne(const std::string& line) { return Script::parseText(line, "t.txt", kFolder); }

TEST(ScriptParse, GoodLines) {
    struct Case {
        const char* line;
        Picos time;
        Step::Action action;
    };
    // Times are whole picoseconds, so 0.000001us is the smallest step and gives 1. Bounce without
    // a duration or a seed takes 5 ms and seed 1, and without an input it holds no input at all,
    // which differs from naming one. A # inside quotes belongs to the text, and a carriage return
    // at the end of a line is ignored.
    const Case cases[] = {
        {"at 1.5s press left", milliseconds(1500), Step::Press{Input::LeftButton}},
        {"at 1800ms release left", milliseconds(1800), Step::Release{Input::LeftButton}},
        {"at 2s hold right 250ms", seconds(2), Step::Hold{Input::RightButton, milliseconds(250)}},
        {"at 3s hold key 7 120ms", seconds(3), Step::Hold{Input::Key7, milliseconds(120)}},
        {"at 3s press key b", seconds(3), Step::Press{Input::KeyB}},
        {"at 3s press KEY F", seconds(3), Step::Press{Input::KeyF}},
        {"at 250us press key 0", microseconds(250), Step::Press{Input::Key0}},
        {"at 0.000001us press right", 1, Step::Press{Input::RightButton}},
        {"at 0s release key 3", 0, Step::Release{Input::Key3}},
        {"\tat  4s   type \"12\\r\"   # the menu's item", seconds(4), Step::Type{"12\r"}},
        {R"(at 4s type "a\tb\\c\"d\x41\x0a")", seconds(4), Step::Type{"a\tb\\c\"dA\n"}},
        {R"(at 4s type "")", seconds(4), Step::Type{""}},
        {"at 5s screenshot menu.png", seconds(5), Step::Screenshot{kFolder / "menu.png"}},
        {"at 5s screenshot shots/menu.png", seconds(5), Step::Screenshot{kFolder / "shots/menu.png"}},
        {"at 5s screenshot /tmp/menu.png", seconds(5), Step::Screenshot{"/tmp/menu.png"}},
        {"at 5s screenshot \"my menu.png\"", seconds(5), Step::Screenshot{kFolder / "my menu.png"}},
        {"at 6s expect console \"Vuzo encendido\"", seconds(6), Step::ExpectConsole{"Vuzo encendido"}},
        {"at 6s expect console \"1) # not a comment\"", seconds(6), Step::ExpectConsole{"1) # not a comment"}},
        {"at 7s bounce on", seconds(7), Step::SetBounce{std::nullopt, Bounce{milliseconds(5), 1}}},
        {"at 7s bounce on 2ms seed 42", seconds(7), Step::SetBounce{std::nullopt, Bounce{milliseconds(2), 42}}},
        {"at 7s bounce on seed 42", seconds(7), Step::SetBounce{std::nullopt, Bounce{milliseconds(5), 42}}},
        {"at 7s bounce key 3 on 1ms", seconds(7), Step::SetBounce{Input::Key3, Bounce{milliseconds(1), 1}}},
        {"at 7s bounce left off", seconds(7), Step::SetBounce{Input::LeftButton, std::nullopt}},
        {"at 7s bounce off", seconds(7), Step::SetBounce{std::nullopt, std::nullopt}},
        {"at 8s save-state menu.state", seconds(8), Step::SaveState{kFolder / "menu.state"}},
        {"at 8s save-state \"/tmp/my menu.state\"", seconds(8), Step::SaveState{"/tmp/my menu.state"}},
        {"at 10s end", seconds(10), Step::End{}},
        {"at 10s end\r", seconds(10), Step::End{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Script script = parseOne(c.line);
        // An assertion that ends the test, since the next line takes the first step without
        // looking at the size.
        ASSERT_EQ(script.steps().size(), 1u);
        const Step& step = script.steps()[0];
        EXPECT_EQ(step.line, 1u);
        EXPECT_EQ(step.time, c.time);
        // Comparing the whole action checks its kind and its values at once: a Press of the right
        // input does not pass for a Release of it.
        EXPECT_TRUE(step.action == c.action);
    }
}

TEST(ScriptParse, BadLinesSayWhatIsWrong) {
    // These hints close many of the messages, so a change to the parser's wording must be made
    // here as well, to the letter.
    const std::string kTime = "(a number and s, ms or us: 1.5s, 1800ms, 250us)";
    const std::string kInputs = "key 0..key F, left or right";
    const std::string kBounce = "bounce [INPUT] on [DURATION] [seed N], or bounce [INPUT] off";
    const std::string kWait = "wait console \"TEXT\" within DURATION";
    const std::string kChecks = "expect console \"TEXT\" or expect screen FILE";
    struct Case {
        std::string line;
        std::string message;
    };
    // The bad times mark the edges of the format: a digit is needed on both sides of the point,
    // 0.0000001us is a tenth of a picosecond, and 99999999s is 10^20 ps, more than 64 bits hold. A
    // comment is dropped before the words are counted, so "release # comment" lacks its input. An
    // escaped quote does not close a string, and a first word in quotes is not taken as a keyword.
    const Case cases[] = {
        {"press left", "a line starts with 'at TIME', 'after DURATION' or 'wait console', not 'press'"},
        {"\"at\" 1s press left", "a line starts with 'at TIME', 'after DURATION' or 'wait console', not 'at'"},
        {"after", "'after' needs a duration " + kTime},
        {"after soon press left", "bad time 'soon' " + kTime},
        {"after 1s", "an action must follow the time"},
        {"after 1s press left now", "unexpected 'now' after the action"},
        {"wait", "'wait' needs what to wait for: " + kWait},
        {"wait screen \"x\" within 1s", "'wait' needs what to wait for: " + kWait},
        {"wait console", "'wait console' needs a string in double quotes"},
        {"wait console x within 1s", "'wait console' needs a string in double quotes"},
        {"wait console \"\" within 1s", "'wait console' needs a text that is not empty"},
        {"wait console \"x\"", "'wait console' needs how long it may take: " + kWait},
        {"wait console \"x\" for 1s", "'wait console' needs how long it may take: " + kWait},
        {"wait console \"x\" within", "'within' needs a duration " + kTime},
        {"wait console \"x\" within 0s", "'within' needs a duration above zero"},
        {"wait console \"x\" within 1s now", "unexpected 'now' after the wait"},
        {"at", "'at' needs a time " + kTime},
        {"at 1.5 press left", "bad time '1.5' " + kTime},
        {"at 1,5s press left", "bad time '1,5s' " + kTime},
        {"at -1s press left", "bad time '-1s' " + kTime},
        {"at 1.s press left", "bad time '1.s' " + kTime},
        {"at .5s press left", "bad time '.5s' " + kTime},
        {"at 2m press left", "bad time '2m' " + kTime},
        {"at s press left", "bad time 's' " + kTime},
        {"at 0.0000001us press left", "bad time '0.0000001us' " + kTime},
        {"at 99999999s press left", "bad time '99999999s' " + kTime},
        {"at 1s", "an action must follow the time"},
        {"at 1s jump",
         "unknown action 'jump' (press, release, hold, type, screenshot, expect, bounce, save-state, end)"},
        {"at 1s save-state", "'save-state' needs a file name"},
        {"at 1s press", "'press' needs an input: " + kInputs},
        {"at 1s release # comment", "'release' needs an input: " + kInputs},
        {"at 1s press middle", "unknown input 'middle': " + kInputs},
        {"at 1s press key 10", "unknown input 'key 10': " + kInputs},
        {"at 1s press key", "unknown input 'key': " + kInputs},
        {"at 1s press left now", "unexpected 'now' after the action"},
        {"at 1s hold left", "'hold' needs a duration " + kTime},
        {"at 1s hold left 0ms", "'hold' needs a duration above zero"},
        {"at 1s hold left soon", "bad time 'soon' " + kTime},
        {"at 1s type 12", "'type' needs a string in double quotes"},
        {"at 1s type", "'type' needs a string in double quotes"},
        {"at 1s type \"12", "a string without its closing quote"},
        {"at 1s type \"12\\\"", "a string without its closing quote"},
        {"at 1s type \"a\\qb\"", "bad escape '\\q' in a string (known: \\r \\n \\t \\\\ \\\" \\xNN)"},
        {"at 1s type \"\\x4\"", "bad escape '\\x' in a string: give two hex digits, as in \\x1b"},
        {"at 1s type \"ab\" \"cd\"", "unexpected 'cd' after the action"},
        {"at 1s screenshot", "'screenshot' needs a file name"},
        {"at 1s screenshot \"\"", "'screenshot' needs a file name"},
        {"at 1s expect", "'expect' needs what to check: " + kChecks},
        {"at 1s expect lcd \"x\"", "unknown check 'lcd' (" + kChecks + ")"},
        {"at 1s expect screen", "'expect screen' needs a file name"},
        {"at 1s expect screen nowhere.png", "nowhere.png: no such picture, and no screenshot of the script makes it"},
        {"at 1s expect console Vuzo", "'expect console' needs a string in double quotes"},
        {"at 1s expect console \"\"", "'expect console' needs a text that is not empty"},
        {"at 1s bounce", "'bounce' needs on or off: " + kBounce},
        {"at 1s bounce left", "'bounce' needs on or off: " + kBounce},
        {"at 1s bounce middle on", "unknown input 'middle': " + kInputs},
        {"at 1s bounce left maybe", "'bounce' needs on or off, not 'maybe': " + kBounce},
        {"at 1s bounce on 0ms", "'bounce on' needs a duration above zero"},
        {"at 1s bounce on seed", "'seed' needs a whole number"},
        {"at 1s bounce on seed x1", "bad seed 'x1' (a whole number)"},
        {"at 1s bounce on seed 0x10", "bad seed '0x10' (a whole number)"},
        {"at 1s bounce on seed -1", "bad seed '-1' (a whole number)"},
        {"at 1s bounce on 5ms seed 42 now", "unexpected 'now' after the action"},
        {"at 1s end now", "unexpected 'now' after the action"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        try {
            Script::parseText(c.line, "bad.txt");
            // Reached only when the parser took the line. An exception of another type is not
            // caught below and fails the test too.
            ADD_FAILURE() << "accepted";
        } catch (const InputError& e) {
            EXPECT_EQ(std::string(e.what()), "bad.txt:1: " + c.message);
        }
    }
}

TEST(ScriptParse, MessagesNameTheLineInTheFile) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"# a comment\n\n   \n\tat 1s press left\nat 2s jump\n", "bad.txt:5: unknown action 'jump' "
                                                                 "(press, release, hold, type, screenshot, expect, "
                                                                 "bounce, save-state, end)"},
        {"at 1s press left\r\nat 2s press\r\n", "bad.txt:2: 'press' needs an input: key 0..key F, left or right"},
        {"at 1s end\nat 0.5s press left\nat 0.2s end\n", "bad.txt:3: a second 'end' (the first is on line 1)"},
        {"at 3s screenshot late.png\nat 2s end\nat 2s press left\n",
         "bad.txt:1: 'screenshot' at 3s comes after the end at 2s (line 2)"},
        {"at 2s end\nat 1.5s hold left 1s\nat 2.25s release left\n",
         "bad.txt:3: 'release' at 2.25s comes after the end at 2s (line 1)"},
        {"at 1s hold left 18446744s\n", "bad.txt:1: the hold ends beyond the last time the board can count"},
        {"after 1s end\nwait console \"x\" within 1s\nat 3s end\n", "bad.txt:3: a second 'end' (the first is on line 1)"},
        {"at 1s expect screen later.png\nafter 2s screenshot other.png\n",
         "bad.txt:1: later.png: no such picture, and no screenshot of the script makes it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            Script::parseText(c.text, "bad.txt");
            ADD_FAILURE() << "accepted";
        } catch (const InputError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(ScriptParse, StepsRunByTimeInFileOrderWithASavedStateAfterTheOthersAndTheEndLast) {
    const Script script = Script::parseText(
        "at 2s end\n"                       // 1
        "at 1s press left\n"                // 2
        "at 2s save-state a.state\n"        // 3: after what happens at its time, before the end
        "at 2s expect console \"x\"\n"      // 4
        "at 0.5s hold key 1 3s\n"           // 5: its release may come after the end
        "at 1s release left\n"              // 6
        "at 2s screenshot a.png\n",         // 7
        "order.txt");
    // Line numbers stand for the steps here, as each line of the script makes exactly one step.
    std::vector<unsigned> lines;
    for (const Step& step : script.steps()) lines.push_back(step.line);
    EXPECT_EQ(lines, (std::vector<unsigned>{5, 2, 6, 4, 7, 3, 1}));
    // From a state a script saved at 1 s: what comes after it, the end's time kept.
    const Script fromOneSecond = script.from(seconds(1) + 1);
    // The cut was made one picosecond after 1 s, so the press and the release at exactly 1 s are
    // left out, and so is the hold that began at 0.5 s.
    std::vector<unsigned> later;
    for (const Step& step : fromOneSecond.steps()) later.push_back(step.line);
    EXPECT_EQ(later, (std::vector<unsigned>{4, 7, 3, 1}));
    EXPECT_EQ(fromOneSecond.endTime(), seconds(2));
    EXPECT_EQ(script.endTime(), seconds(2));

    // Without an `end` the last release counts too: the hold goes from 1s to 3s and outlasts the
    // press at 2s. A script with no steps ends at 0.
    EXPECT_EQ(Script::parseText("at 1s hold left 2s\nat 2s press right\n# done\n", "t").endTime(), seconds(3));
    EXPECT_EQ(Script::parseText("# nothing to do\n", "t").endTime(), 0u);
    EXPECT_TRUE(Script::parseText("", "t").steps().empty());
}

TEST(ScriptParse, WaitAndAfterLinesKeepTheirOrderBesideTheAtLines) {
    const Script script = Script::parseText(
        "after 1.5s hold left 300ms\n"                    // 1
        "wait console \"1) Vuzo encendido:\" within 3s\n" // 2
        "at 0.5s screenshot boot.png\n"                   // 3
        "after 0.5s screenshot menu.png\n"                // 4
        "at 9s expect screen menu.png\n"                  // 5: made by line 4
        "after 0us expect screen boot.png\n"              // 6: made by line 3
        "after 2s end\n",                                 // 7
        "seq.txt", kFolder);
    ASSERT_EQ(script.steps().size(), 2u);
    EXPECT_EQ(script.steps()[0].line, 3u);
    // No menu.png has to exist on disk when the script is parsed, because a screenshot line of the
    // same script makes it. That line may be of the other kind, as here, where an `after` line
    // serves an `at` line.
    EXPECT_TRUE(script.steps()[1].action == Step::Action{Step::ExpectScreen{kFolder / "menu.png"}});
    EXPECT_EQ(script.endTime(), seconds(9)) << "the sequence's times are the run's to tell";

    using Line = SequenceLine;
    const std::vector<std::pair<unsigned, std::variant<Line::WaitConsole, Line::After>>> expected{
        {1, Line::After{milliseconds(1500), Step::Hold{Input::LeftButton, milliseconds(300)}}},
        {2, Line::WaitConsole{"1) Vuzo encendido:", seconds(3)}},
        {4, Line::After{milliseconds(500), Step::Screenshot{kFolder / "menu.png"}}},
        {6, Line::After{0, Step::ExpectScreen{kFolder / "boot.png"}}},
        {7, Line::After{seconds(2), Step::End{}}},
    };
    // The loop below indexes both lists with one counter, so their sizes must agree first.
    ASSERT_EQ(script.sequence().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(script.sequence()[i].line, expected[i].first);
        // Variants are equal only when they hold the same alternative with equal values, so a wait
        // cannot pass for an `after`.
        EXPECT_TRUE(script.sequence()[i].what == expected[i].second);
    }
}

TEST(ScriptParse, AFileIsReadWholeAndItsFolderHoldsRelativePictures) {
    const std::filesystem::path dir = std::filesystem::path(VUZO_TEST_OUTPUT_DIR) / "script-parse";
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "s.txt";
    // The temporary stream closes here, before the parser opens the file.
    std::ofstream(file) << "at 1s screenshot pic.png\nat 2s end\n";
    const Script script = Script::parse(file.string());
    EXPECT_EQ(script.name(), file.string());
    ASSERT_EQ(script.steps().size(), 2u);
    // The picture is joined to the folder of the script file and not to the folder the test runs
    // in.
    EXPECT_TRUE(script.steps()[0].action == Step::Action{Step::Screenshot{dir / "pic.png"}});

    const std::filesystem::path empty = dir / "nothing.txt";
    // A file with no bytes and a file with no action get different messages. parseText takes both
    // texts without complaint, as the empty scripts in the ordering test show; refusing them
    // belongs to reading a file.
    const std::pair<const char*, std::string> nothings[] = {
        {"", ": cannot read the script: is empty"},
        {"# only a comment\n\n", ": the script has no action (its lines are 'at TIME ACTION', 'after DURATION ACTION' "
                                 "or 'wait console \"TEXT\" within DURATION')"},
    };
    for (const auto& [text, message] : nothings) {
        // Opening the file again empties it, so the second text does not follow the first.
        std::ofstream(empty) << text;
        try {
            Script::parse(empty.string());
            ADD_FAILURE() << "a script without an action was taken";
        } catch (const InputError& e) {
            EXPECT_EQ(std::string(e.what()), empty.string() + message);
        }
    }

    const std::string missing = (dir / "missing.txt").string();
    try {
        Script::parse(missing);
        ADD_FAILURE() << "a missing file was read";
    } catch (const InputError& e) {
        EXPECT_EQ(std::string(e.what()), missing + ": cannot read the script: no such file or directory");
    }
}

TEST(ScriptParse, TimesAndTextsAreShownAsTheScriptWritesThem) {
    EXPECT_EQ(formatTime(0), "0s");
    EXPECT_EQ(formatTime(milliseconds(1500)), "1.5s");
    EXPECT_EQ(formatTime(seconds(10)), "10s");
    // Times are shown in seconds whatever unit the script used, without trailing zeros; a single
    // picosecond needs all twelve decimals.
    EXPECT_EQ(formatTime(microseconds(250)), "0.00025s");
    EXPECT_EQ(formatTime(1), "0.000000000001s");
    // The left side holds real bytes and the right side is a raw string, so its backslashes are
    // the characters expected. Bytes outside printable ASCII come out as \x and two digits. The
    // space after \xff also ends that escape in C++, which would otherwise go on through any hex
    // digits that followed.
    EXPECT_EQ(quotedText("12\r\n\t\"\\\x01\x7f\xff ok"), R"("12\r\n\t\"\\\x01\x7f\xff ok")");
}

class ScriptRun : public FirmwareTest {};

TEST_F(ScriptRun, DrivesTheRealImageChecksTheConsoleAndSavesAPicture) {
    const std::filesystem::path dir = std::filesystem::path(VUZO_TEST_OUTPUT_DIR) / "script-run";
    // Clears a picture left by an earlier run, which would satisfy the check on boot.png. The
    // shots folder is not created here either, so saving the picture has to make it.
    std::filesystem::remove_all(dir);
    const Script script = Script::parseText(
        "# before the drivers take the pins: the presses reach the board but no handler\n"
        "at 1ms press left\n"
        "at 3ms release left\n"
        "at 0s bounce key 3 on 1ms seed 7\n"
        "at 4ms hold key 3 2ms\n"
        "at 0.5s expect console \"- Plataforma ......... Embest S3CEV40\"\n"
        "at 0.5s expect console \"no such line\"\n"
        "at 0.6s screenshot shots/boot.png\n"
        "at 0.7s end\n",
        "run.txt", dir);
    std::vector<std::string> logged;
    const ScriptResult result =
        runScript(board(), script, RunOptions{}, [&](const std::string& text) { logged.push_back(text); });

    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.stop, StopReason::TimeReached);
    EXPECT_GE(result.endedAt, milliseconds(700));
    // The board may run slightly past the time asked for, but by less than a millisecond.
    EXPECT_LT(result.endedAt, milliseconds(701));
    EXPECT_EQ(result.checksHeld, 1u);
    EXPECT_EQ(result.checksNotRun, 0u);

    std::string shownBy;
    for (const ConsoleByte& b : board().console.received())
        if (b.time <= milliseconds(500)) shownBy.push_back(static_cast<char>(b.byte));
    // The sizes are unsigned: with fewer than 200 bytes the subtraction below would wrap to a huge
    // start and substr would throw.
    ASSERT_GT(shownBy.size(), 200u);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0], "run.txt:7: at 0.5s the console has not shown \"no such line\"; its last 200 "
                                  "characters: " + quotedText(shownBy.substr(shownBy.size() - 200)));
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged[0], result.failures[0]) << "reported as it happened";

    std::ifstream png(dir / "shots" / "boot.png", std::ios::binary);
    ASSERT_TRUE(png) << "no picture";
    char signature[8] = {};
    png.read(signature, 8);
    // The eight bytes read have no closing zero, so the string is built with an explicit length.
    EXPECT_EQ(std::string(signature, 8), "\x89PNG\r\n\x1a\n");

    // The inputs landed on their own times, not on the CPU's block boundaries.
    std::vector<ContactChange> left, key3;
    // Whatever is not the left button goes to key3, which is right only while this script moves no
    // third input.
    for (const ContactChange& c : board().inputs.history())
        (c.input == Input::LeftButton ? left : key3).push_back(c);
    // The left button has no bounce, so its history is exactly one press and one release. The
    // bounce set at 0s names key 3 alone.
    EXPECT_EQ(left, (std::vector<ContactChange>{{milliseconds(1), Input::LeftButton, true},
                                                {milliseconds(3), Input::LeftButton, false}}));
    // A contact without bounce would change twice, once down and once up; more changes than that
    // prove that it chattered.
    ASSERT_GT(key3.size(), 2u) << "key 3 should bounce";
    EXPECT_EQ(key3.front(), (ContactChange{milliseconds(4), Input::Key3, true}));
    EXPECT_FALSE(key3.back().down);
    // The hold starts at 4 ms and lasts 2 ms, so the release is at 6 ms, and 1 ms of bounce after
    // it ends at 7 ms at the latest.
    EXPECT_LE(key3.back().time, milliseconds(7));
}

// However little of the console a long run keeps, a check looks back to
// power-on: the banner has long scrolled out of what is kept.
TEST_F(ScriptRun, AConsoleCheckLooksBackToPowerOnWhateverTheConsoleKeeps) {
    // Sixteen bytes are fewer than the text looked for, so a search through what was kept at 0.5 s
    // could not find it. The text has to be watched for as the bytes arrive.
    board().console.setKept(16);
    const std::string platform = "- Plataforma ......... Embest S3CEV40";
    const Script script = Script::parseText(
        "at 0.5s expect console \"" + platform + "\"\n"
        "at 0.5s expect console \"Embest S3CEV41\"\n"
        "at 0.5s end\n",
        "keep.txt");
    const ScriptResult result = runScript(board(), script, RunOptions{});
    // The two texts differ in their last character only, so a match on part of the text would
    // count both as shown.
    EXPECT_EQ(result.checksHeld, 1u);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_NE(result.failures[0].find("\"Embest S3CEV41\""), std::string::npos) << result.failures[0];
    // size() counts the bytes sent since power-on, while received() holds just those still kept;
    // the checks here rely on that difference.
    EXPECT_GT(board().console.size(), 600u) << "the banner was sent";
    // The console keeps as much as the longest text watched, twice at most.
    EXPECT_LE(board().console.received().size(), 2 * platform.size());
    EXPECT_FALSE(board().console.hasShown("MTyR Firmware")) << "nobody watched for it: it is gone";
    // Asking from position 0 gives no error when the start is gone: the answer begins at the
    // oldest byte kept, whose position is the number sent less the number kept.
    EXPECT_EQ(board().console.textSince(0), board().console.textSince(board().console.size() - 
                                                                      board().console.received().size()));
}

TEST_F(ScriptRun, WithoutAnEndTheRunStopsAfterTheLastRelease) {
    const ScriptResult result =
        runScript(board(), Script::parseText("at 1ms hold right 2ms\nat 2ms type \"x\"\n", "t.txt"), RunOptions{});
    EXPECT_TRUE(result.completed);
    EXPECT_TRUE(result.failures.empty());
    // The hold that starts at 1 ms is released at 3 ms, after the typing at 2 ms, so the release
    // decides when the run is over.
    EXPECT_GE(result.endedAt, milliseconds(3));
    EXPECT_LT(result.endedAt, milliseconds(4));
    EXPECT_FALSE(board().inputs.isDown(Input::RightButton));
}

// The time the console finished showing `text` for the first time.
Picos shownAt(const Board& board, const std::string& text) {
    const std::string console = board.console.text();
    const std::size_t at = console.find(text);
    // The position found in the text also serves as an index into the received bytes, which is
    // right only while the console still keeps everything from power-on. The last character's byte
    // gives the time: a text of 5 found at 10 ends with byte 14.
    return at == std::string::npos ? kNever : board.console.received()[at + text.size() - 1].time;
}

Picos pressedAt(const Board& board, Input input, Picos from = 0) {
    // Takes the first press at or after `from`, both ends of a hold being in the history but only
    // the down side counting. A caller that wants the next press must pass a time later than the
    // one it already has.
    for (const ContactChange& c : board.inputs.history())
        if (c.input == input && c.down && c.time >= from) return c.time;
    return kNever;
}

class ScriptSequenceRun : public PlayerTest {};

TEST_F(ScriptSequenceRun, WaitsGoOnWhenTheConsoleShowsTheTextAndAfterLinesCountFromThere) {
    const std::filesystem::path dir = std::filesystem::path(VUZO_TEST_OUTPUT_DIR) / "script-sequence";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const Script script = Script::parseText(
        "at 1ms hold key 3 2ms\n"                          // 1: an `at` line leaves the moment where it is
        "after 1.5s hold left 300ms\n"                     // 2
        "wait console \"1) Vuzo encendido:\" within 4s\n"  // 3
        "after 500ms hold key 7 100ms\n"                   // 4: forward: an item lit
        "after 1s screenshot menu.png\n"                   // 5
        "after 10ms hold key 7 100ms\n"                    // 6: forward: the next item lit
        "after 1s expect screen menu.png\n"                // 7: fails
        "after 10ms hold key 4 100ms\n"                    // 8: back
        "after 1s expect screen menu.png\n"                // 9: holds
        "wait console \"Vuzo encendido\" within 1s\n"      // 10: shown before the moment only: fails
        "after 1ms expect console \"Vuzo\"\n",             // 11: not reached
        "run.txt", dir);
    std::vector<std::string> logged;
    const ScriptResult result =
        runScript(board(), script, RunOptions{}, [&](const std::string& text) { logged.push_back(text); });

    EXPECT_EQ(pressedAt(board(), Input::LeftButton), milliseconds(1500));
    const Picos on = shownAt(board(), "1) Vuzo encendido:");
    ASSERT_NE(on, kNever) << board().console.text();
    EXPECT_EQ(pressedAt(board(), Input::Key7), on + milliseconds(500)) << "counted from the moment the text was shown";
    // Starting 501 ms after the text skips the press at 500 ms. The next one is due at 500 + 1000
    // + 10 = 1510 ms, since each `after` counts from the start of the step before it, and the 100
    // ms that a key is held are not added.
    EXPECT_EQ(pressedAt(board(), Input::Key7, on + milliseconds(501)), on + milliseconds(1510));
    // Two more lines on, 1510 + 1000 + 10 = 2520 ms.
    EXPECT_EQ(pressedAt(board(), Input::Key4), on + milliseconds(2520));

    EXPECT_FALSE(result.completed);
    EXPECT_EQ(result.checksHeld, 2u);  // the first wait and line 9
    EXPECT_EQ(result.checksNotRun, 1u);
    ASSERT_EQ(result.failures.size(), 2u) << ::testing::PrintToString(result.failures);
    EXPECT_EQ(logged, result.failures) << "each failure reported as it happened";

    // Line 7: the pixels that differ, counted and boxed by ImageMagick from
    // the two pictures, the panel's kept beside the expected one.
    const std::filesystem::path expected = dir / "menu.png", actual = dir / "menu.actual.png";
    ASSERT_TRUE(std::filesystem::exists(actual)) << result.failures[0];
    // ImageMagick's AE metric is the number of differing pixels. It is printed on standard error,
    // hence the redirection, and null: throws the difference image away.
    const std::string count = commandOutput("compare -metric AE '" + expected.string() + "' '" + actual.string() +
                                            "' null: 2>&1");
    // The threshold turns every pixel that differs at all bright, and %@ prints the box around
    // them as WIDTHxHEIGHT+X+Y.
    const std::string box = commandOutput("convert '" + expected.string() + "' '" + actual.string() +
                                          "' -compose difference -composite -threshold 0 -format '%@' info:");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(box, m, std::regex("([0-9]+)x([0-9]+)\\+([0-9]+)\\+([0-9]+)"))) << box;
    // The message gives inclusive ranges, so a box 10x5+20+30 has to read x 20..29, y 30..34; that
    // is where the -1 below comes from.
    const unsigned w = std::stoul(m[1]), h = std::stoul(m[2]), x = std::stoul(m[3]), y = std::stoul(m[4]);
    const std::string prefix = "run.txt:7: at " + formatTime(on + milliseconds(2510)) + " the panel is not " +
                               expected.string() + ": " + count + " of 76800 pixels differ, within x " +
                               std::to_string(x) + ".." + std::to_string(x + w - 1) + ", y " + std::to_string(y) +
                               ".." + std::to_string(y + h - 1) + " (the first at ";
    // Only the start is compared, since the first differing pixel that follows is not worked out
    // here.
    EXPECT_EQ(result.failures[0].substr(0, prefix.size()), prefix);
    EXPECT_TRUE(result.failures[0].ends_with("; the panel is saved as " + actual.string())) << result.failures[0];
    EXPECT_NE(count, "0");

    // Line 10: its own time span, and the script stopped at its deadline.
    const Picos waitFrom = on + milliseconds(3520);
    EXPECT_TRUE(result.failures[1].starts_with("run.txt:10: the console has not shown \"Vuzo encendido\" within 1s "
                                               "(from " + formatTime(waitFrom) + " to " +
                                               formatTime(waitFrom + seconds(1)) + "); its last 200 characters: "))
        << result.failures[1];
    EXPECT_TRUE(result.failures[1].ends_with("; the script stops here")) << result.failures[1];
    EXPECT_GE(result.endedAt, waitFrom + seconds(1));
    EXPECT_LT(result.endedAt, waitFrom + seconds(1) + milliseconds(1));
}

TEST_F(ScriptSequenceRun, AWaitStopsTheBoardAtTheByteThatCompletesItsText) {
    // A press at the moment itself lands when the board stops for the wait:
    // run on to the wait's deadline, it would land seconds late.
    const Script script = Script::parseText("after 1.5s hold left 300ms\n"
                                            "wait console \"Encendiendo vuzo\" within 3s\n"
                                            "after 0s hold key 3 1ms\n"
                                            "after 2s end\n",
                                            "t.txt");
    const ScriptResult result = runScript(board(), script, RunOptions{});
    EXPECT_TRUE(result.completed);
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(result.failures.empty()) << result.failures.front();
    // A wait that finds its text counts as a check that held, though this script has no `expect`
    // line.
    EXPECT_EQ(result.checksHeld, 1u);
    const Picos shown = shownAt(board(), "Encendiendo vuzo");
    ASSERT_NE(shown, kNever);
    EXPECT_GE(pressedAt(board(), Input::Key3), shown);
    // The text is complete in the middle of the board's run, so the press may come a little after
    // the byte, but within 50 microseconds.
    EXPECT_LT(pressedAt(board(), Input::Key3), shown + microseconds(50));
    // The two seconds run from the moment the text was shown, as the `after 0s` line adds nothing
    // and the 1 ms that key 3 is held does not count.
    EXPECT_GE(result.endedAt, shown + seconds(2));
    EXPECT_LT(result.endedAt, shown + seconds(2) + milliseconds(1));
}

}  // namespace
}  // namespace vuzo::testing
