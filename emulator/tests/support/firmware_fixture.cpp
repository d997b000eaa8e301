#include "support/firmware_fixture.h"

namespace vuzo::testing {

const FirmwareImage& firmwareImage() {
    static const FirmwareImage image = FirmwareImage::load(std::string(VUZO_FIRMWARE_DIR) + "/vuzo.elf");
    return image;
}

void FirmwareTest::SetUp() {
    board_ = std::make_unique<Board>(BoardOptions{.strict = true, .logDeviceWrites = true});
    board_->load(firmwareImage());
}

void FirmwareTest::TearDown() {
    if (board_) {
        EXPECT_FALSE(board_->diag.hasFaults()) << board_->reportText();
    }
}

void FirmwareTest::runFor(Picos duration) {
    const StopReason reason = board_->runFor(duration);
    ASSERT_EQ(reason, StopReason::TimeReached) << board_->reportText();
}

void FirmwareTest::runUntilConsoleShows(const std::string& text, Picos limit, std::size_t from) {
    const Picos end = board_->now() + limit;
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
    // Let main finish its own start-up after sys_init.
    runFor(milliseconds(5));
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
    for (std::size_t i = fromIndex; i < log.size(); ++i)
        if (log[i].address == address) out.push_back(log[i]);
    return out;
}

}  // namespace vuzo::testing
