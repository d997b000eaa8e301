/*
 * Builds a board for each test, loads the firmware into it, runs it in steps of emulated time and
 * turns an early stop, a timeout or a reported fault into a test failure. The image and the media
 * pack are loaded once per process and shared, while the board belongs to the fixture. SetUp must
 * come first, since the other steps go through board_; TearDown then judges the faults and writes
 * any coverage collected.
 */
#include "support/firmware_fixture.h"

#include <cstdlib>
#include <filesystem>

namespace vuzo::testing {

const FirmwareImage& firmwareImage() {
    static const FirmwareImage image = FirmwareImage::load(std::string(VUZO_FIRMWARE_DIR) + "/vuzo.elf");
    return image;
}

const MediaPack& defaultMedia() {
    static const MediaPack pack = MediaPack::load(std::string(VUZO_MEDIA_DIR) + "/manifest.txt");
    return pack;
}

std::vector<StereoFrame> framesOf(const std::vector<std::uint8_t>& bytes) {
    // A tail of one to three bytes is dropped: 10 bytes give 2 frames.
    std::vector<StereoFrame> frames(bytes.size() / 4);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const std::uint8_t* b = &bytes[4 * k];
        // Bytes 0x00 0x80 join to 0x8000, and the cast to 16 bits turns that into -32768.
        frames[k] = {static_cast<std::int16_t>(b[0] | b[1] << 8), static_cast<std::int16_t>(b[2] | b[3] << 8)};
    }
    return frames;
}

BoardOptions testBoardOptions() {
    const char* noSkip = std::getenv("VUZO_NO_SKIP");
    // The first character decides: unset, empty, 0 and 01 all leave skipping on, while 1 turns it
    // off, and lazyDevices with it.
    const bool skip = noSkip == nullptr || *noSkip == '\0' || *noSkip == '0';
    return BoardOptions{.strict = true, .logDeviceWrites = true, .skipBusyWaits = skip, .lazyDevices = skip};
}

// Does not go through FirmwareTest::SetUp, which would load the image without the media.
void PlayerTest::SetUp() {
    board_ = std::make_unique<Board>(testBoardOptions());
    board_->load(firmwareImage(), defaultMedia());
    startCoverage();
}

const std::vector<std::uint8_t>& PlayerTest::mediaFile(const std::string& name) const {
    const MediaEntry* entry = defaultMedia().find(name);
    if (entry == nullptr) throw std::out_of_range("the default pack has no " + name);
    return entry->bytes;
}

void PlayerTest::savePicture(const std::string& what) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name() + "-" + what;
    // Parameterised tests have slashes in their names, which a path would take for folders.
    for (char& c : name)
        if (c == '/') c = '_';
    const std::filesystem::path dir = std::filesystem::path(VUZO_TEST_OUTPUT_DIR) / "screens";
    std::filesystem::create_directories(dir);
    board_->panel.savePng((dir / (name + ".png")).string());
}

void FirmwareTest::SetUp() {
    board_ = std::make_unique<Board>(testBoardOptions());
    board_->load(firmwareImage());
    startCoverage();
}

void FirmwareTest::startCoverage() {
    const char* dir = std::getenv("VUZO_COVERAGE_DIR");
    if (dir == nullptr || *dir == 0) return;
    coverage_ = std::make_unique<Coverage>();
    board_->cpu.setExecutionProbe(coverage_.get());
}

void FirmwareTest::TearDown() {
    if (board_) {
        // EXPECT, not ASSERT, so that a test with faults still gets its coverage written below.
        EXPECT_FALSE(board_->diag.hasFaults()) << board_->reportText();
    }
    if (coverage_ && board_) {
        // The CPU was handed a bare pointer, so the probe is taken off before coverage_ is
        // destroyed.
        board_->cpu.setExecutionProbe(nullptr);
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = std::string(test->test_suite_name()) + "." + test->name();
        // Numbered: a test may set a board up and tear it down several times.
        static unsigned boards = 0;
        std::string file = name + "." + std::to_string(++boards);
        for (char& c : file)
            if (c == '/') c = '_';
        coverage_->write(std::string(std::getenv("VUZO_COVERAGE_DIR")) + "/" + file + ".info", firmwareImage().elfPath,
                         name);
        coverage_.reset();
    }
}

void FirmwareTest::runFor(Picos duration) {
    const StopReason reason = board_->runFor(duration);
    // A failed ASSERT leaves just this function; a test that must not go on afterwards has to ask
    // HasFatalFailure.
    ASSERT_EQ(reason, StopReason::TimeReached) << board_->reportText();
}

void FirmwareTest::runUntilConsoleShows(const std::string& text, Picos limit, std::size_t from) {
    const Picos end = board_->now() + limit;
    // Looks before it runs, so text already there costs no board time. With steps of 1 ms, the
    // return can come up to that much after the text.
    while (board_->console.textSince(from).find(text) == std::string::npos) {
        ASSERT_LT(board_->now(), end) << "the console never showed \"" << text << "\"; it shows:\n"
                                      << board_->console.textSince(from);
        ASSERT_EQ(board_->runFor(milliseconds(1)), StopReason::TimeReached) << board_->reportText();
    }
}

void FirmwareTest::bootToMainLoop() {
    // The banner ends with its second row of asterisks.
    const std::string stars(43, '*');
    runUntilConsoleShows("\r\n" + stars + "\r\n", seconds(2));
    // main's own start-up ends by installing the push-button handler; the loop follows at once.
    if (const auto isrPb = board_->symbols().find("isr_pb")) {
        // The wait ends when the word here holds the address of isr_pb. An image without that
        // symbol skips it.
        constexpr std::uint32_t pISR_PB = 0x0C7FFF74;
        const Picos end = board_->now() + seconds(3);
        while (board_->read32(pISR_PB) != isrPb->address) {
            ASSERT_LT(board_->now(), end) << "main never installed isr_pb";
            ASSERT_EQ(board_->runFor(milliseconds(1)), StopReason::TimeReached) << board_->reportText();
        }
    }
    runFor(milliseconds(1));
}

std::uint32_t FirmwareTest::call(const std::string& function, std::initializer_list<std::uint32_t> args,
                                 Picos timeout) {
    const auto result = board_->call(function, args, timeout);
    EXPECT_TRUE(result.has_value()) << function << " did not return\n" << board_->reportText();
    return result.value_or(0xDEADDEAD);
}

std::vector<DeviceWrite> FirmwareTest::writesTo(std::uint32_t address, std::size_t fromIndex) const {
    std::vector<DeviceWrite> out;
    const auto& log = board_->bus.writeLog();
    // fromIndex counts entries of the whole log, not matches: a test can note the log's size
    // before an action and pass it to see just what followed.
    for (std::size_t i = fromIndex; i < log.size(); ++i)
        if (log[i].address == address) out.push_back(log[i]);
    return out;
}

}  // namespace vuzo::testing
