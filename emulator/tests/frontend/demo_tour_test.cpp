// The demo tour that `make run` plays without a display: run on the real
// image with the default media, every check of it holds, every screen it
// keeps is a whole finished panel picture, and the song it plays is heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "frontend/script.h"
#include "support/firmware_fixture.h"

namespace vuzo::testing {
namespace {

// A picture taken while a screen was still being drawn differs from one taken
// this much later; every screen draws well within it.
constexpr Picos kSettle = milliseconds(250);

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t bigEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

bool isInput(const ScriptStep& step) {
    return std::holds_alternative<ScriptStep::Press>(step.action) ||
           std::holds_alternative<ScriptStep::Hold>(step.action);
}

class DemoTour : public FirmwareTest {
protected:
    void SetUp() override {
        board_ = std::make_unique<Board>(BoardOptions{.strict = true});
        board_->load(firmwareImage(), defaultMedia());
        dir_ = std::filesystem::path(VUZO_TEST_OUTPUT_DIR) / "demo-tour";
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }

    std::filesystem::path dir_;
};

TEST_F(DemoTour, EveryCheckHoldsEveryScreenIsFinishedAndTheSongIsHeard) {
    const std::string text = readFile(std::filesystem::path(VUZO_DEMO_DIR) / "tour.txt");
    ASSERT_FALSE(text.empty()) << "no demo/tour.txt";
    const Script tour = Script::parseText(text, "tour.txt", dir_);

    // Each of the tour's pictures again a little later, into its own folder:
    // the two must match, and the next key must come after the second.
    std::vector<const ScriptStep*> shots;
    std::ostringstream settled;
    for (std::size_t i = 0; i < tour.steps().size(); ++i) {
        const ScriptStep& step = tour.steps()[i];
        const auto* shot = std::get_if<ScriptStep::Screenshot>(&step.action);
        if (shot == nullptr) continue;
        shots.push_back(&step);
        const Picos later = step.time + kSettle;
        const auto next = std::find_if(tour.steps().begin() + static_cast<std::ptrdiff_t>(i), tour.steps().end(),
                                       [](const ScriptStep& s) { return isInput(s); });
        if (next != tour.steps().end()) {
            EXPECT_LT(later, next->time) << "line " << step.line << ": the next key comes too soon after the picture";
        }
        EXPECT_LE(later, tour.endTime()) << "line " << step.line << ": the tour ends too soon after the picture";
        settled << "at " << formatTime(later) << " screenshot settled/" << shot->file.filename().string() << "\n";
    }
    ASSERT_GE(shots.size(), 10u) << "the tour keeps a picture of every screen";
    const Script run = Script::parseText(text + settled.str(), "tour.txt", dir_);

    unsigned checks = 0;
    for (const ScriptStep& step : tour.steps()) checks += std::holds_alternative<ScriptStep::ExpectConsole>(step.action);
    ASSERT_GT(checks, 0u);

    std::vector<std::string> notes;
    const ScriptResult result = runScript(board(), run, RunOptions{}, [&](const std::string& t) { notes.push_back(t); });

    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.stop, StopReason::TimeReached);
    EXPECT_EQ(result.checksHeld, checks);
    EXPECT_EQ(result.checksNotRun, 0u);
    EXPECT_TRUE(result.failures.empty()) << result.failures.front();
    EXPECT_TRUE(notes.empty()) << notes.front();  // a dark panel is noted
    EXPECT_EQ(board().console.text().find("KEYPAD"), std::string::npos) << "the keypad reported a failure";

    std::set<std::string> names;
    std::string previous;
    for (const ScriptStep* step : shots) {
        const std::filesystem::path file = std::get<ScriptStep::Screenshot>(step->action).file;
        SCOPED_TRACE(file.filename().string());
        EXPECT_EQ(file.parent_path(), dir_) << "a picture of the tour lands beside it";
        EXPECT_TRUE(names.insert(file.filename().string()).second) << "two pictures of one name";
        const std::string png = readFile(file);
        ASSERT_GE(png.size(), 33u) << "no picture";
        EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
        EXPECT_EQ(png.substr(12, 4), "IHDR");
        EXPECT_EQ(bigEndian32(png, 16), LcdPanel::kWidth);
        EXPECT_EQ(bigEndian32(png, 20), LcdPanel::kHeight);
        // The encoder is deterministic: equal bytes are equal pictures.
        EXPECT_TRUE(readFile(dir_ / "settled" / file.filename()) == png) << "the screen was still changing";
        EXPECT_TRUE(png != previous) << "the step before this picture changed nothing on the screen";
        previous = png;
    }

    std::size_t frames = 0;
    bool heard = false;
    for (const AudioBlock& block : board().codec.output()) {
        frames += block.frames.size();
        heard = heard || std::any_of(block.frames.begin(), block.frames.end(),
                                     [](const StereoFrame& f) { return f.left != 0 || f.right != 0; });
    }
    EXPECT_GT(frames, 15'625u) << "the tour plays more than a second of song";
    EXPECT_TRUE(heard) << "the codec put out only silence";
}

}  // namespace
}  // namespace vuzo::testing
