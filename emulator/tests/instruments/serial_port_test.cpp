// The serial port carried to host terminals: picocom on the pseudo-terminal
// and socat on the TCP port see the banner and the power-on lines, the TCP
// port turns a second client away and outlives a client leaving, and what a
// terminal types reaches the firmware's line input at the line's rate.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "debug/serial_bridge.h"
#include "support/emulator_process.h"
#include "support/firmware_fixture.h"
#include "support/host_commands.h"

namespace vuzo::testing {
namespace {

namespace fs = std::filesystem;

// Power-on as the tour does it; the run ends once the player says it is on.
constexpr char kPowerOnScript[] =
    "at 1.5s hold left 300ms\n"
    "at 2s expect console \"0) log Message : Encendiendo vuzo\"\n"
    "at 2.2s expect console \"Boton izquierdo pulsado durante\"\n"
    "at 4s expect console \"Encendiendo vuzo\"\n";  // time for a terminal to leave before the end

fs::path testDir(const std::string& name) {
    const fs::path dir = fs::path(VUZO_TEST_OUTPUT_DIR) / "serial-port" / name;
    fs::create_directories(dir);
    return dir;
}

fs::path writeScript(const fs::path& dir) {
    const fs::path script = dir / "power-on.txt";
    std::FILE* f = std::fopen(script.c_str(), "w");
    std::fputs(kPowerOnScript, f);
    std::fclose(f);
    return script;
}

std::vector<std::string> runArguments(const fs::path& script) {
    return {"-f", std::string(VUZO_FIRMWARE_DIR) + "/vuzo.elf", "--script", script.string()};
}

std::string captureUntil(const std::string& session, const std::string& text) {
    std::string screen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        screen = commandOutput("tmux capture-pane -p -S -200 -t " + session + " 2>/dev/null");
        if (screen.find(text) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return screen;
}

int connectTo(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything the peer sends until it closes (or 10 s pass).
std::string readUntilClosed(int fd) {
    std::string text;
    char buffer[256];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

TEST(SerialPort, PicocomOnThePseudoTerminalShowsTheBannerAndThePowerOnLines) {
    if (!haveProgram("picocom") || !haveProgram("tmux"))
        GTEST_SKIP() << "picocom or tmux is missing (scripts/install-deps.sh installs them)";
    const fs::path dir = testDir("pty");
    EmulatorProcess emulator([&] {
        auto a = runArguments(writeScript(dir));
        a.insert(a.end(), {"--serial", "pty", "--serial-wait", "--fast"});  // nothing here needs the wall clock
        return a;
    }(), dir);
    ASSERT_TRUE(emulator.waitForError("serial: waiting for a terminal on /dev/pts/")) << emulator.err();
    std::smatch path;
    const std::string err = emulator.err();
    ASSERT_TRUE(std::regex_search(err, path, std::regex("/dev/pts/[0-9]+")));
    const std::string session = "vuzo-serial-" + std::to_string(::getpid());
    // The pane outlives picocom, which leaves when the run closes the port.
    ASSERT_EQ(std::system(("tmux new-session -d -s " + session + " -x 100 -y 60 'picocom -q -b 115200 " +
                           path.str() + "; sleep 30'")
                              .c_str()),
              0);
    // The last line the test looks for: what comes before it is on the screen too.
    const std::string screen = captureUntil(session, "0) log Message : Encendiendo vuzo");
    std::system(("tmux kill-session -t " + session).c_str());
    EXPECT_NE(screen.find("MTyR Firmware"), std::string::npos) << screen;
    EXPECT_NE(screen.find("- CPU ................ S3C44B0X (ARM7TDMI)"), std::string::npos) << screen;
    EXPECT_NE(screen.find("0) log Message : Encendiendo vuzo"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Boton izquierdo pulsado durante"), std::string::npos) << screen;
    EXPECT_EQ(emulator.wait(), 0) << emulator.err();
    // The console went to the terminal, not to standard output.
    EXPECT_EQ(emulator.out().find("MTyR"), std::string::npos);
    EXPECT_NE(emulator.err().find("UART0 line as the firmware set it: 115200 8N1 (117647 baud"), std::string::npos)
        << emulator.err();
}

TEST(SerialPort, SocatOnTheTcpPortSeesTheConsoleASecondClientIsTurnedAwayAndLeavingEndsNothing) {
    if (!haveProgram("socat")) GTEST_SKIP() << "socat is missing (scripts/install-deps.sh installs it)";
    const fs::path dir = testDir("tcp");
    // With a terminal on the port the run keeps to the wall clock, so the second client comes while it goes on.
    EmulatorProcess emulator([&] {
        auto a = runArguments(writeScript(dir));
        a.insert(a.end(), {"--serial", "tcp:0", "--serial-wait"});
        return a;
    }(), dir);
    ASSERT_TRUE(emulator.waitForError("serial: waiting for a terminal on 127.0.0.1:")) << emulator.err();
    std::smatch port;
    const std::string err = emulator.err();
    ASSERT_TRUE(std::regex_search(err, port, std::regex("127\\.0\\.0\\.1:([0-9]+)")));
    const fs::path seen = dir / "socat.txt";
    const std::string socat = "timeout 20 socat -u TCP:127.0.0.1:" + port[1].str() + " CREATE:" + seen.string() +
                              " > /dev/null 2>&1 & echo $!";
    const std::string socatPid = commandOutput(socat);
    ASSERT_TRUE(emulator.waitForError("serial: a terminal connected")) << emulator.err();

    const int second = connectTo(static_cast<std::uint16_t>(std::stoi(port[1])));
    ASSERT_GE(second, 0);
    EXPECT_NE(readUntilClosed(second).find("the serial port already has a terminal"), std::string::npos);
    ::close(second);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (readFile(seen).find("Encendiendo vuzo") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string text = readFile(seen);
    EXPECT_NE(text.find("MTyR Firmware"), std::string::npos) << text;
    EXPECT_NE(text.find("0) log Message : Encendiendo vuzo"), std::string::npos) << text;
    std::system(("kill " + socatPid).c_str());

    EXPECT_TRUE(emulator.waitForError("serial: the terminal left")) << emulator.err();
    EXPECT_EQ(emulator.wait(), 0) << emulator.err();
    EXPECT_NE(emulator.err().find("refused a second terminal"), std::string::npos);
    EXPECT_NE(emulator.err().find("checks held, 0 failed; ended at 4.000 s"), std::string::npos) << emulator.err();
}

class SerialInput : public FirmwareTest {};

TEST_F(SerialInput, WhatATerminalTypesReachesTheFirmwaresLineInputAtTheLinesRate) {
    bootToMainLoop();
    constexpr std::uint32_t kBuffer = 0x0C700000;  // free RAM above the media
    for (const char* endpoint : {"pty", "tcp:0"}) {
        SCOPED_TRACE(endpoint);
        std::vector<std::string> log;
        SerialBridge bridge(board().console, board().scheduler, SerialEndpoint::parse(endpoint),
                            [&log](const std::string& line) { log.push_back(line); });
        const int terminal = std::string(endpoint) == "pty" ? ::open(bridge.where().c_str(), O_RDWR | O_NOCTTY)
                                                        : connectTo(bridge.port());
        ASSERT_GE(terminal, 0) << bridge.where();
        ASSERT_EQ(::write(terminal, "hello\r", 6), 6);
        const Picos start = board().now();
        call("uart0_gets", {kBuffer});
        EXPECT_EQ(board().readBytes(kBuffer, 6), (std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o', 0}));
        // Six characters of ten bits at the firmware's 117,647 baud, the
        // first after the bridge's next look at the terminal.
        EXPECT_GE(board().now() - start, 6 * 10 * kPicosPerSecond / 117'647);
        EXPECT_EQ(bridge.bytesTyped(), 6u);
        // The firmware echoes the line back to the terminal.
        runFor(milliseconds(5));
        std::string echo(64, '\0');
        pollfd p{terminal, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 1000), 1);
        echo.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::read(terminal, echo.data(), echo.size()))));
        EXPECT_NE(echo.find("hello"), std::string::npos) << echo;

        ASSERT_EQ(::write(terminal, "Z", 1), 1);
        EXPECT_EQ(call("uart0_getchar"), static_cast<std::uint32_t>('Z'));
        ::close(terminal);
    }
}

TEST(SerialEndpoint, AcceptsPtyAndTcpPortsAndNamesWhatIsWrong) {
    EXPECT_EQ(SerialEndpoint::parse("pty").kind, SerialEndpoint::Kind::Pty);
    const SerialEndpoint tcp = SerialEndpoint::parse("tcp:4321");
    EXPECT_EQ(tcp.kind, SerialEndpoint::Kind::Tcp);
    EXPECT_EQ(tcp.port, 4321);
    for (const char* bad : {"", "tty", "tcp:", "tcp:65536", "tcp:-1", "tcp:12ab", "udp:1"})
        EXPECT_THROW(SerialEndpoint::parse(bad), std::invalid_argument) << bad;
}

TEST(SerialLine, DescribesTheRateAndItsErrorAgainstTheNearestStandardOne) {
    const std::pair<SerialCharacter, const char*> cases[] = {
        {{0, 0, 8, 'N', 1, 16 * 34, 64'000'000, 0}, "115200 8N1 (117647 baud from MCLK 64 MHz / 544, +2.12 % off 115200)"},
        {{0, 0, 7, 'E', 2, 16 * 417, 64'000'000, 0}, "9600 7E2 (9592 baud from MCLK 64 MHz / 6672, -0.08 % off 9600)"},
        {{0, 0, 8, 'N', 1, 16 * 1, 0, 0}, "8N1 (no clock)"},
    };
    for (const auto& [line, text] : cases) EXPECT_EQ(describeLine(line), text);
}

}  // namespace
}  // namespace vuzo::testing
