// Power control end to end: presses of the two buttons, the console lines
// they give with their numbers, the splash, farewell and hint screens on the
// panel, and the main loop's answer to the two request flags.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "frontend/script.h"
#include "support/firmware_fixture.h"
#include "support/screen_model.h"

namespace vuzo::testing {
namespace {

constexpr std::uint8_t kBlack = 0xF;
constexpr std::uint32_t EXTINTPND = 0x01D20054;
constexpr std::uint32_t I_ISPC = 0x01E00024;
constexpr std::uint32_t BIT_KEYPAD = 1u << 24;

class PowerControl : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        bootToMainLoop();
        font_ = board().readBytes(addressOf("font"), 4096);
        mark_ = board().console.size();
    }
    // Holds a button for `duration` from 1 ms from now, then lets the handler finish.
    void press(Input button, Picos duration, Picos settle = milliseconds(150)) {
        board().inputs.hold(button, board().now() + milliseconds(1), duration);
        runFor(milliseconds(1) + duration + settle);
    }
    std::string sinceMark() const { return board_->console.textSince(mark_); }
    // The hold time the firmware reported on its last button line.
    int reportedHold() const {
        static const std::regex line("pulsado durante ([0-9]+) ms ");
        int value = -1;
        const std::string text = sinceMark();
        for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
            value = std::stoi((*it)[1]);
        return value;
    }
    ScreenModel message(const char* l1, const char* l2, const char* l3) {
        ScreenModel m;
        m.box(10, 10, 310, 230, kBlack, 5);
        m.text(20, 16, kBlack, l1, font_, false);
        m.text(20, 32, kBlack, l2, font_, false);
        if (l3 != nullptr) m.text(20, 48, kBlack, l3, font_, false);
        return m;
    }
    ScreenModel menu0() {
        ScreenModel m;
        m.wallpaper(mediaFile("velmoPrincipal"));
        m.box(10, 115, 310, 230, kBlack, 5);
        m.text(20, 120, kBlack, "Escuchar Musica!! ", font_, true);
        m.text(20, 150, kBlack, "Ver Canciones", font_, true);
        m.text(20, 180, kBlack, "Ver Fotos", font_, true);
        return m;
    }
    void expectPanel(const ScreenModel& expected, const char* what) {
        EXPECT_EQ(differences(board().panel.grey(), expected.grey()), "") << what;
    }
    // Puts a script's presses, releases and holds (times from power-on) on the board's input queue.
    void queueScript(const std::string& text) {
        const Script script = Script::parseText(text, "overlap script");
        for (const ScriptStep& step : script.steps()) ASSERT_TRUE(queueScriptInput(board(), step)) << step.line;
    }
    void runTo(Picos t) { runFor(t - board().now()); }
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
        return n;
    }
    // Shortens the key-down delay so that presses under 25 ms get past the scan.
    void quickDebounce() { setWord("loop_ms", word("loop_ms") / 3); }

    std::vector<std::uint8_t> font_;
    std::size_t mark_ = 0;
};

TEST_F(PowerControl, FirstPowerOnLogsBothNumberedLinesThenSplashForTwoSecondsThenMenu) {
    board().inputs.hold(Input::LeftButton, board().now() + milliseconds(1), milliseconds(312));
    runFor(milliseconds(313));
    const Picos released = board().now();
    runFor(milliseconds(400));
    EXPECT_NEAR(reportedHold(), 312, 1);
    EXPECT_TRUE(std::regex_match(sinceMark(), std::regex(R"(  - Boton izquierdo pulsado durante 3(11|12|13) ms \r\n0\) log Message : Encendiendo vuzo)")))
        << sinceMark();
    ScreenModel splash;
    splash.wallpaper(mediaFile("VELMO2"));
    expectPanel(splash, "the splash");
    savePicture("splash");
    board().runUntil(released + milliseconds(1900));
    expectPanel(splash, "the splash, still");
    board().runUntil(released + milliseconds(2300));
    expectPanel(menu0(), "the main menu");
    savePicture("menu");
    EXPECT_TRUE(std::regex_search(sinceMark(), std::regex(R"(Encendiendo vuzo\r\n1\) Vuzo encendido:\r\n$)"))) << sinceMark();
    EXPECT_EQ(word("logCounter"), 2u);
    EXPECT_EQ(board().read8(addressOf("activeList") + 1), 1u);
}

TEST_F(PowerControl, LeftPressThresholdIsTwentyFiveMillisecondsAsMeasured) {
    quickDebounce();
    press(Input::LeftButton, microseconds(24'500), milliseconds(50));
    ASSERT_EQ(reportedHold(), 24) << sinceMark();
    // A short press: the hint screen for 2 s from inside the handler, no request, no number.
    expectPanel(message("vuzo apagado pulse ", "durante 4 seg para encender", nullptr), "the hint screen");
    savePicture("hint");
    runFor(milliseconds(2200));
    expectPanel(ScreenModel(), "blank after the hint");
    EXPECT_EQ(word("flagEncender"), 0u);
    EXPECT_EQ(word("logCounter"), 0u);
    EXPECT_EQ(sinceMark(), "  - Boton izquierdo pulsado durante 24 ms \r\n");

    mark_ = board().console.size();
    press(Input::LeftButton, microseconds(25'500), milliseconds(100));
    ASSERT_EQ(reportedHold(), 25) << sinceMark();
    EXPECT_EQ(sinceMark(), "  - Boton izquierdo pulsado durante 25 ms \r\n0) log Message : Encendiendo vuzo");
}

TEST_F(PowerControl, RightPressThresholdIsTwoHundredMillisecondsAndTheLineStaysOpen) {
    press(Input::RightButton, microseconds(199'500));
    ASSERT_EQ(reportedHold(), 199) << sinceMark();
    EXPECT_EQ(sinceMark(), "  - Boton derecho pulsado durante 199 ms \r\n");
    EXPECT_EQ(word("flagApagar"), 100u);
    EXPECT_EQ(word("logCounter"), 0u) << "a short right press uses no number";

    mark_ = board().console.size();
    press(Input::RightButton, microseconds(200'500), milliseconds(300));
    ASSERT_EQ(reportedHold(), 200) << sinceMark();
    EXPECT_EQ(sinceMark(), "  - Boton derecho pulsado durante 200 ms \r\n0) log Message : Apagado vuzo");
    // The farewell, 2 s, then a blank screen for 4 s and after.
    expectPanel(message("apagando vuzo", "Gracias por elegirnos!!", "pon un 10 a mi producto"), "the farewell");
    savePicture("farewell");
    runFor(seconds(2));
    expectPanel(ScreenModel(), "blank after the farewell");
    runFor(seconds(5));
    expectPanel(ScreenModel(), "still blank");
    EXPECT_EQ(word("flagApagar"), 100u);
    // The power-off writes nothing: the next line goes on where the numbered one stopped.
    press(Input::LeftButton, milliseconds(60));
    EXPECT_TRUE(std::regex_search(sinceMark(), std::regex(R"(Apagado vuzo  - Boton izquierdo pulsado durante)"))) << sinceMark();
}

TEST_F(PowerControl, FailedPressIsLoggedUsesNoNumberAndLeavesNoStaleRequest) {
    press(Input::LeftButton, milliseconds(10));  // released before the 30 ms scan
    EXPECT_EQ(sinceMark(), "  - PB FAILURE\r\n");
    EXPECT_EQ(board().bus.sfrRead(EXTINTPND, 4) & 0xC, 0u) << "both sub-source bits cleared";
    runFor(seconds(1));
    EXPECT_EQ(sinceMark(), "  - PB FAILURE\r\n") << "the handler ran again on a stale request";
    // The main loop still serves requests.
    setWord("flagEncender", 10);
    runFor(milliseconds(2100));
    EXPECT_TRUE(std::regex_search(sinceMark(), std::regex(R"(0\) Vuzo encendido)"))) << sinceMark();
}

TEST_F(PowerControl, BouncingContactsStillGiveOnePressAndOneLine) {
    board().inputs.setBounceAll(Bounce{milliseconds(5), 1234});
    press(Input::LeftButton, milliseconds(80), milliseconds(200));
    EXPECT_NEAR(reportedHold(), 80, 6);
    EXPECT_TRUE(std::regex_match(sinceMark(), std::regex(R"(  - Boton izquierdo pulsado durante [0-9]+ ms \r\n0\) log Message : Encendiendo vuzo)")))
        << sinceMark();
    runFor(seconds(3));
    const std::string text = sinceMark();
    EXPECT_EQ(text.find("Boton", text.find("Boton") + 1), std::string::npos) << text;
}

TEST_F(PowerControl, RequestFlagsInEveryCombination) {
    struct Case {
        int encender, apagar;
        const char* console;
        bool farewell;
    };
    const Case cases[] = {
        {0, 100, "", false},
        {10, 100, "\r\n0) Vuzo encendido:\r\n", false},
        {0, 0, "", true},
        {10, 0, "", true},  // the power-off also drops the power-on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("flagEncender " + std::to_string(c.encender) + ", flagApagar " + std::to_string(c.apagar));
        SetUp();
        setWord("flagEncender", static_cast<std::uint32_t>(c.encender));
        setWord("flagApagar", static_cast<std::uint32_t>(c.apagar));
        runFor(milliseconds(500));
        if (c.farewell) expectPanel(message("apagando vuzo", "Gracias por elegirnos!!", "pon un 10 a mi producto"), "farewell");
        runFor(seconds(6));
        EXPECT_EQ(sinceMark(), c.console);
        EXPECT_EQ(word("flagEncender"), 0u);
        EXPECT_EQ(word("flagApagar"), 100u);
        TearDown();
    }
}

// A press that lands while the main loop is sending its power-on line: the
// handler's line may cut into it, but every numbered line has a number of its own.
TEST(PowerControlNumbers, NoTwoLinesShareANumberWhenAPressLandsDuringThePowerOnLine) {
    auto run = [](std::optional<Picos> secondPressAt) {
        auto board = std::make_unique<Board>(BoardOptions{.strict = true});
        board->load(firmwareImage(), defaultMedia());
        board->inputs.hold(Input::LeftButton, milliseconds(1500), milliseconds(40));
        if (secondPressAt) board->inputs.hold(Input::LeftButton, *secondPressAt, milliseconds(40));
        board->runUntil(seconds(4) + (secondPressAt ? seconds(1) : 0));
        return board;
    };
    // When the main loop sends its line if nothing disturbs it.
    const auto reference = run(std::nullopt);
    const std::string text = reference->console.text();
    const std::size_t at = text.find("\r\n1) Vuzo encendido");
    ASSERT_NE(at, std::string::npos) << text;
    const Picos lineStart = reference->console.received()[at].time;

    // A numbered line starts a line with its number and ") "; the handler's may cut into the main loop's.
    static const std::regex numbered(R"((?:^|\n)([0-9]+)\) )");
    for (int step = 0; step < 6; ++step) {
        const Picos pressAt = lineStart + static_cast<Picos>(step) * microseconds(300);
        const auto board = run(pressAt);
        ASSERT_FALSE(board->diag.hasFaults()) << board->reportText();
        const std::string log = board->console.text();
        std::multiset<int> numbers;
        for (auto it = std::sregex_iterator(log.begin(), log.end(), numbered); it != std::sregex_iterator(); ++it)
            numbers.insert(std::stoi((*it)[1]));
        // The request raised during the power-on sequence is dropped by its last step: no 3.
        EXPECT_EQ(numbers, (std::multiset<int>{0, 1, 2})) << "second press at " << toSeconds(pressAt) << " s:\n" << log;
    }
}

// A button pressed and let go while another handler runs leaves its request
// pending; when it is served the button is up. It is answered as a press the
// scan missed, and the board goes on answering: keys step the menu, a press
// powers the player on.
TEST_F(PowerControl, AButtonTappedWhileAnotherHandlerRunsIsAnsweredAtOnceAndTheBoardGoesOn) {
    struct Case {
        const char* what;
        const char* script;
        Picos probeAt;  // two forward keys from here, a picture after each, then a power-on press
        int powerOns;   // "Vuzo encendido" lines in the end, the probe's included
    };
    const Case cases[] = {
        {"the right button tapped while the left one is held",
         "at 1.5s hold left 300ms\nat 5s hold left 1s\nat 5.3s hold right 100ms\n", seconds(8), 3},
        {"the right button held 300 ms while a key is held",
         "at 1.5s hold left 300ms\nat 5s hold key 7 3s\nat 6s hold right 300ms\n", seconds(10), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ASSERT_NO_FATAL_FAILURE(queueScript(c.script));
        const Picos second = c.probeAt + seconds(2), power = c.probeAt + seconds(4);
        ASSERT_NO_FATAL_FAILURE(queueScript("at " + formatTime(c.probeAt) + " hold key 7 100ms\nat " +
                                            formatTime(second) + " hold key 7 100ms\nat " + formatTime(power) +
                                            " hold left 300ms\n"));
        ASSERT_NO_FATAL_FAILURE(runTo(c.probeAt + seconds(1)));
        const std::vector<std::uint8_t> first = board().panel.grey();
        ASSERT_NO_FATAL_FAILURE(runTo(second + seconds(1)));
        EXPECT_TRUE(board().panel.grey() != first) << "the second forward key changed nothing on the panel";
        savePicture("after-the-probe");
        const int before = count(console(), ") Vuzo encendido:");
        ASSERT_NO_FATAL_FAILURE(runTo(power + seconds(3)));
        const std::string log = console();
        EXPECT_EQ(count(log, ") Vuzo encendido:"), before + 1) << "no power-on after the probe's press:\n" << log;
        EXPECT_EQ(count(log, ") Vuzo encendido:"), c.powerOns) << log;
        EXPECT_EQ(count(log, "  - PB FAILURE\r\n"), 1) << "the stale request, once:\n" << log;
        EXPECT_EQ(board().bus.sfrRead(EXTINTPND, 4) & 0xC, 0u) << "no request left behind";
        TearDown();
    }
}

// A button still down when its waiting request is served is measured from
// then: the handler sees a press in progress and times it to its release.
TEST_F(PowerControl, AButtonStillHeldWhenItsRequestIsServedIsMeasuredFromThen) {
    ASSERT_NO_FATAL_FAILURE(queueScript("at 1.5s hold left 300ms\nat 5s hold key 7 1s\nat 5.5s hold right 1.5s\n"));
    const std::size_t from = board().bus.writeLog().size();
    ASSERT_NO_FATAL_FAILURE(runTo(seconds(7) + milliseconds(300)));
    Picos keypadDone = 0;
    for (const DeviceWrite& w : writesTo(I_ISPC, from))
        if (w.value == BIT_KEYPAD && w.time > seconds(5)) keypadDone = w.time;
    ASSERT_GT(keypadDone, seconds(6)) << "the keypad handler ended after the key's release";
    const int expected = static_cast<int>((seconds(7) - keypadDone) / milliseconds(1));
    EXPECT_NEAR(reportedHold(), expected, 2) << sinceMark();
    EXPECT_EQ(count(sinceMark(), "PB FAILURE"), 0) << sinceMark();
    EXPECT_EQ(count(sinceMark(), ") log Message : Apagado vuzo"), 1) << sinceMark();
    EXPECT_EQ(word("flagApagar"), 0u) << "a hold of 200 ms or more asks for the power-off";
}

}  // namespace
}  // namespace vuzo::testing

namespace vuzo::testing {
namespace {

// The left button pressed with contact bounce just as the keypad handler
// returns: served while the contact chatters, it is still one press, logged
// once with its hold time and no failure line, and it powers the player on.
TEST_F(PowerControl, AButtonBouncingRightAfterTheKeypadHandlerIsAnsweredOnce) {
    const Picos starts[] = {milliseconds(1290), milliseconds(1290) + microseconds(4), milliseconds(1294),
                            milliseconds(1297),  milliseconds(1299), milliseconds(1299) + microseconds(500),
                            milliseconds(1300)};
    const Picos bounces[] = {microseconds(300), milliseconds(1), milliseconds(2), milliseconds(5)};
    const std::uint64_t seeds[] = {1, 2, 3};
    for (Picos start : starts)
        for (Picos bounce : bounces)
            for (std::uint64_t seed : seeds) {
                SCOPED_TRACE("left at " + formatTime(start) + ", bounce " + formatTime(bounce) + ", seed " +
                             std::to_string(seed));
                SetUp();
                ASSERT_LT(board().now(), seconds(1)) << "the boot ends before the presses";
                board().inputs.setBounce(Input::LeftButton, Bounce{bounce, seed});
                board().inputs.hold(keyInput(0), seconds(1), milliseconds(200));
                board().inputs.hold(Input::LeftButton, start, milliseconds(300));
                ASSERT_NO_FATAL_FAILURE(runFor(seconds(2) - board().now()));
                const std::string log = sinceMark();
                EXPECT_EQ(count(log, "FAILURE"), 0) << log;
                EXPECT_EQ(count(log, "  - Boton izquierdo pulsado durante "), 1) << log;
                EXPECT_EQ(count(log, ") log Message : Encendiendo vuzo"), 1) << log;
                TearDown();
            }
}

}  // namespace
}  // namespace vuzo::testing
