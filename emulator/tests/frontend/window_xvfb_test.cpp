// vuzo-emu --window end to end, on a virtual X display: keys pressed through
// the window's own input path (X key events sent to it) power the player on
// and bring up its menu, and the window's panel then shows, pixel for pixel
// at the window's scale, the frame a headless board shows after the same
// inputs. Skipped where Xvfb, xdotool or xwd is missing or the runner has
// no window. Every wait is bounded, so a run that goes wrong ends within a
// minute, and the runner and the server are ended whatever happens.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "frontend/window/board_view.h"
#include "frontend/window/layout.h"
#include "support/emulator_process.h"
#include "support/firmware_fixture.h"
#include "support/host_commands.h"
#include "support/test_servers.h"

namespace vuzo::testing {
namespace {

using namespace std::chrono_literals;

// The window's first size: twice the design, so the panel is compared at scale 2.
constexpr int kScale = 2;
// How long a key stays down: the firmware takes a contact shorter than its
// debounce wait for a keypad failure.
constexpr auto kKeyHold = 200ms;

// An X window dump (xwd's format: a big-endian header, a colour table, then
// the pixels as the server keeps them), read into RGBA for 24- and 32-bit
// true-colour pixels.
std::optional<RgbaImage> readXwd(const std::string& bytes, std::string& why) {
    const auto card32 = [&](std::size_t field) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[field * 4 + i]);
        return v;
    };
    constexpr std::size_t kFields = 25;
    if (bytes.size() < kFields * 4) {
        why = "shorter than its header";
        return std::nullopt;
    }
    const std::uint32_t headerSize = card32(0), format = card32(2), width = card32(4), height = card32(5),
                        byteOrder = card32(7), bitsPerPixel = card32(11), bytesPerLine = card32(12),
                        masks[3] = {card32(14), card32(15), card32(16)}, colours = card32(19);
    if (format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24)) {
        why = "format " + std::to_string(format) + " with " + std::to_string(bitsPerPixel) +
              " bits a pixel (only ZPixmap, 24 or 32 bits, is read)";
        return std::nullopt;
    }
    const std::size_t data = headerSize + colours * 12ull;
    if (bytes.size() < data + static_cast<std::size_t>(bytesPerLine) * height) {
        why = "shorter than its pixels";
        return std::nullopt;
    }
    RgbaImage image{static_cast<int>(width), static_cast<int>(height), {}};
    image.bytes.resize(static_cast<std::size_t>(width) * height * 4);
    const unsigned bytesPerPixel = bitsPerPixel / 8;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t at = data + static_cast<std::size_t>(y) * bytesPerLine + x * bytesPerPixel;
            std::uint32_t pixel = 0;
            for (unsigned i = 0; i < bytesPerPixel; ++i) {
                const auto b = static_cast<unsigned char>(bytes[at + i]);
                pixel |= byteOrder == 0 ? std::uint32_t{b} << (8 * i) : std::uint32_t{b} << (8 * (bytesPerPixel - 1 - i));
            }
            std::uint8_t* out = &image.bytes[(static_cast<std::size_t>(y) * width + x) * 4];
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t mask = masks[c];
                out[c] = mask == 0 ? 0 : static_cast<std::uint8_t>((pixel & mask) >> __builtin_ctz(mask));
            }
            out[3] = 255;
        }
    }
    return image;
}

// For a reader to look at: the window as the display showed it.
void savePng(const RgbaImage& image, const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < image.height; ++y)
            png_write_row(png, &image.bytes[static_cast<std::size_t>(y) * image.width * 4]);
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// The panel after the inputs the window gets: a power-on press of the left
// button, then, once the menu is up, the menu key 1.
struct Reference {
    std::vector<std::uint8_t> poweredOn, menu;
};
Reference headlessReference() {
    Board board(BoardOptions{.strict = true});
    board.load(firmwareImage(), defaultMedia());
    board.inputs.hold(Input::LeftButton, milliseconds(1500), milliseconds(300));
    board.runUntil(milliseconds(4500));
    Reference r;
    r.poweredOn = board.panel.grey();
    board.inputs.hold(Input::Key1, seconds(5), milliseconds(200));
    board.runUntil(seconds(6));
    r.menu = board.panel.grey();
    EXPECT_FALSE(board.diag.hasFaults()) << board.reportText();
    return r;
}

TEST(WindowXvfb, KeysSentToTheWindowDriveThePlayerAndItsPanelShowsTheBoardsFrame) {
    for (const char* tool : {"Xvfb", "xdotool", "xwd"})
        if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not on PATH";
    const std::string emulator = VUZO_EMU_PATH;
    if (commandOutput("'" + emulator + "' --help 2>/dev/null").find("--window") == std::string::npos)
        GTEST_SKIP() << emulator << " has no --window";

    const std::filesystem::path dir = std::filesystem::path(VUZO_TEST_OUTPUT_DIR) / "window-xvfb";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);

    std::unique_ptr<ChildProcess> server;
    std::string why;
    const std::string display = startXvfb(server, dir, why);
    ASSERT_FALSE(display.empty()) << why;
    ChildProcess& xvfb = *server;
    const std::string x = "DISPLAY=" + display + " ";

    // --seconds bounds the run even if the test cannot end it.
    ChildProcess emu({emulator, "--window", "--scale", std::to_string(kScale), "--firmware",
               std::string(VUZO_FIRMWARE_DIR) + "/vuzo.elf", "--media", std::string(VUZO_MEDIA_DIR) + "/manifest.txt",
               "--seconds", "40", "--save-dir", (dir / "saves").string()},
              {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"}, dir / "console.txt", dir / "emu.err");
    ASSERT_TRUE(emu.started()) << "cannot start " << emulator;
    const auto console = [&] { return readFile(dir / "console.txt"); };
    const auto diagnosis = [&] { return "\nconsole:\n" + console() + "\nstderr:\n" + readFile(dir / "emu.err"); };

    std::string window;
    ASSERT_TRUE(waitFor(
        [&] {
            std::istringstream ids(commandOutput(x + "xdotool search --onlyvisible --name Vuzo 2>/dev/null"));
            return static_cast<bool>(ids >> window);
        },
        10s))
        << "no window named Vuzo" << diagnosis();
    const auto send = [&](const char* action, const char* key) {
        ASSERT_EQ(std::system((x + "xdotool " + action + " --window " + window + " " + key).c_str()), 0)
            << "xdotool " << action << " " << key;
    };
    const auto hold = [&](const char* key, std::chrono::milliseconds time) {
        send("keydown", key);
        std::this_thread::sleep_for(time);
        send("keyup", key);
    };

    const auto shown = [&](const std::string& text) { return console().find(text) != std::string::npos; };
    ASSERT_TRUE(waitFor([&] { return shown(std::string(43, '*') + "\r\n"); }, 8s))
        << "the firmware did not boot" << diagnosis();
    // A press before main has installed the push-button handler goes unseen,
    // and the window gives no sign of that moment: press again until one is taken.
    for (int attempt = 0; attempt < 5 && !shown("Encendiendo vuzo"); ++attempt) {
        std::this_thread::sleep_for(500ms);
        hold("Left", 300ms);
        waitFor([&] { return shown("Encendiendo vuzo"); }, 1500ms);
    }
    ASSERT_TRUE(waitFor([&] { return shown("1) Vuzo encendido:"); }, 8s))
        << "the left button did not power the player on" << diagnosis();
    std::this_thread::sleep_for(500ms);  // the menu follows the line
    hold("1", kKeyHold);
    std::this_thread::sleep_for(1s);  // the handler acts 100 ms after the release, then draws
    EXPECT_EQ(console().find("KEYPAD"), std::string::npos) << diagnosis();
    ASSERT_TRUE(emu.running()) << "the runner ended early" << diagnosis();

    ASSERT_EQ(std::system((x + "xwd -silent -id " + window + " -out '" + (dir / "window.xwd").string() + "'").c_str()),
              0);
    // F12 and W save into the folder the window was given, which it names.
    send("key", "F12");
    send("key", "w");
    const std::filesystem::path panelPng = dir / "saves" / "vuzo-panel-1.png", soundWav = dir / "saves" / "vuzo-sound-1.wav";
    EXPECT_TRUE(waitFor([&] { return readFile(soundWav).size() > 44 && readFile(panelPng).size() > 8; }, 5s))
        << "no pictures or sound saved" << diagnosis();
    EXPECT_NE(readFile(dir / "emu.err").find("the window's F12 and W save in " + (dir / "saves").string()),
              std::string::npos)
        << diagnosis();
    emu.stop();
    xvfb.stop();

    why.clear();
    const std::optional<RgbaImage> shot = readXwd(readFile(dir / "window.xwd"), why);
    ASSERT_TRUE(shot) << "window.xwd: " << why;
    savePng(*shot, std::filesystem::path(VUZO_TEST_OUTPUT_DIR) / "screens" / "WindowXvfb-menu.png");

    const Layout layout = layoutFor(shot->width, shot->height);
    EXPECT_EQ(layout.scale, kScale) << shot->width << "x" << shot->height;
    const Reference reference = headlessReference();
    ASSERT_NE(reference.menu, reference.poweredOn) << "the menu key changes the screen";

    std::size_t wrong = 0;
    std::string first;
    for (int y = 0; y < layout.panel.h; ++y) {
        for (int px = 0; px < layout.panel.w; ++px) {
            const int wx = layout.panel.x + px, wy = layout.panel.y + y;
            const auto level = reference.menu[static_cast<std::size_t>(y / layout.scale) * LcdPanel::kWidth +
                                              static_cast<std::size_t>(px / layout.scale)];
            const auto want = panelColour(level), got = shot->at(wx, wy);
            if (got[0] == want[0] && got[1] == want[1] && got[2] == want[2]) continue;
            if (wrong++ == 0)
                first = "window (" + std::to_string(wx) + ", " + std::to_string(wy) + ") is " + std::to_string(got[0]) +
                        "," + std::to_string(got[1]) + "," + std::to_string(got[2]) + "; grey level " +
                        std::to_string(level) + " shows as " + std::to_string(want[0]);
        }
    }
    EXPECT_EQ(wrong, 0u) << "window pixels unlike the board's panel; the first: " << first;

    // The saved picture is the panel, as a screenshot gives it.
    png_image saved{};
    saved.version = PNG_IMAGE_VERSION;
    const std::string png = readFile(panelPng);
    ASSERT_TRUE(png_image_begin_read_from_memory(&saved, png.data(), png.size())) << panelPng;
    saved.format = PNG_FORMAT_GRAY;
    std::vector<std::uint8_t> greys(PNG_IMAGE_SIZE(saved));
    ASSERT_TRUE(png_image_finish_read(&saved, nullptr, greys.data(), 0, nullptr));
    std::vector<std::uint8_t> expected;
    for (const std::uint8_t level : reference.menu) expected.push_back(LcdPanel::pictureGrey(level));
    EXPECT_TRUE(greys == expected) << panelPng << " is not the menu";
    EXPECT_EQ(readFile(soundWav).substr(0, 4), "RIFF");
}

// Where no sound device exists the audio libraries' own complaints are not
// shown, only the runner's one line, which names the drivers tried and how
// to choose one; a scale too big for the screen is cut
// to what fits; the player's keys and the off cue are the window's to tell.
TEST(WindowXvfb, NoSoundDeviceGivesOneLineAndTheScaleIsCutToTheScreen) {
    for (const char* tool : {"Xvfb", "xdotool"})
        if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not on PATH";
    const std::string emulator = VUZO_EMU_PATH;
    const std::filesystem::path dir = std::filesystem::path(VUZO_TEST_OUTPUT_DIR) / "window-xvfb-quiet";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::unique_ptr<ChildProcess> server;
    std::string why;
    const std::string display = startXvfb(server, dir, why);
    ASSERT_FALSE(display.empty()) << why;
    const std::string x = "DISPLAY=" + display + " ";

    // No SDL_AUDIODRIVER: every audio library SDL knows is probed. No sound
    // server answers (a user's own one would be started on demand by libpulse).
    ChildProcess emu({emulator, "--window", "--scale", "8", "--seconds", "40"},
                     {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "PULSE_SERVER=unix:" + (dir / "no-server").string()},
                     dir / "console.txt", dir / "emu.err");
    ASSERT_TRUE(emu.started());
    std::string window;
    ASSERT_TRUE(waitFor(
        [&] {
            std::istringstream ids(commandOutput(x + "xdotool search --onlyvisible --name Vuzo 2>/dev/null"));
            return static_cast<bool>(ids >> window);
        },
        10s))
        << "no window named Vuzo\n" << readFile(dir / "emu.err");
    // The sound device is looked for once the window is up: its line may come a moment later.
    waitFor([&] { return readFile(dir / "emu.err").find("vuzo-emu: no audio") != std::string::npos; }, 10s);
    std::this_thread::sleep_for(500ms);
    const std::string geometry = commandOutput(x + "xdotool getwindowgeometry " + window);
    emu.stop();
    const std::string err = readFile(dir / "emu.err");
    EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
    EXPECT_EQ(err.find("XDG_RUNTIME_DIR"), std::string::npos) << err;
    const auto line = err.find("vuzo-emu: no audio, running silent: tried ");
    ASSERT_NE(line, std::string::npos) << err;
    const std::string said = err.substr(line, err.find('\n', line) - line);
    EXPECT_NE(said.find("pulseaudio ("), std::string::npos) << said;
    EXPECT_TRUE(said.ends_with("; SDL_AUDIODRIVER=NAME chooses a driver")) << said;
    EXPECT_NE(err.find("--scale 8 does not fit the screen; using 2"), std::string::npos) << err;
    int width = 0, height = 0;
    const auto at = geometry.find("Geometry: ");
    ASSERT_NE(at, std::string::npos) << geometry;
    ASSERT_EQ(std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &width, &height), 2) << geometry;
    EXPECT_LE(width, 1280) << geometry;
    EXPECT_LE(height, 800) << geometry;
}

}  // namespace
}  // namespace vuzo::testing
