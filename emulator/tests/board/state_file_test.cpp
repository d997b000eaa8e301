// State files: what a loaded one gives back, and every file that is not a
// state of this board refused with one message naming it, the board left
// exactly as it was.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "board/s3cev40.h"
#include "board/state_file.h"
#include "core/input_file.h"
#include "support/firmware_fixture.h"

namespace vuzo {
namespace {

namespace fs = std::filesystem;
using testing::defaultMedia;
using testing::firmwareImage;

// Reads in binary, so no byte is translated on the way in. A file that cannot be opened gives an
// empty vector and no error, which is why a caller that indexes the result checks its size first
// or relies on the file SetUp wrote.
std::vector<std::uint8_t> bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces whatever the file held. The stream is a temporary, so it is flushed and closed before
// the function returns and the file can be loaded straight away.
void writeBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// The inner call with Z_NULL yields zlib's starting value, and the outer one runs over the data. A
// test that edits a header uses this to make its checksum match again.
std::uint32_t crcOf(const std::uint8_t* data, std::size_t length) {
    return static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(length)));
}

// Each test starts with a state file of a board with media that ran to 2500 ms. That board stays
// in saved_ at the same moment, so a test can compare a loaded board with it or save its state
// again.
class StateFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The test name and the process id keep tests that run in parallel out of each other's
        // files. The folder is still emptied first, because a process id can come round again.
        folder_ = fs::path(VUZO_TEST_OUTPUT_DIR) /
                  ("state-file-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                   std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        saved_ = board(true);
        saved_->inputs.hold(Input::LeftButton, milliseconds(1500), milliseconds(300));
        ASSERT_EQ(saved_->runUntil(milliseconds(2500)), StopReason::TimeReached);
        // The script time, 2400 ms, differs from the board time, 2500 ms, on purpose: if the two
        // fields were swapped in the file, the test of a loaded file would notice.
        info_ = saveStateFile(*saved_, file().string(), milliseconds(2400));
    }
    void TearDown() override { fs::remove_all(folder_); }

    // A board that is loaded but has not run. Without media its media digest differs from that of
    // the saved board, which the test of another pack relies on.
    static std::unique_ptr<Board> board(bool withMedia) {
        auto b = std::make_unique<Board>();
        if (withMedia)
            b->load(firmwareImage(), defaultMedia());
        else
            b->load(firmwareImage());
        return b;
    }
    fs::path file() const { return folder_ / "board.state"; }

    // The message loading `path` into `target` gives; the board must be unchanged by it.
    static std::string refusal(Board& target, const fs::path& path) {
        // Taken before the load, so that a load which fails half way shows up as a difference.
        const std::vector<std::uint8_t> before = target.saveState();
        std::string message;
        try {
            loadStateFile(target, path.string());
            // This records a failure without leaving the function, so the message stays empty and
            // the caller's search for its text fails too.
            ADD_FAILURE() << path << " was loaded";
        } catch (const InputError& e) {
            message = e.what();
        }
        EXPECT_EQ(Board::stateDifference(before, target.saveState()), "") << "a refused file changed the board";
        return message;
    }

    fs::path folder_;
    std::unique_ptr<Board> saved_;
    StateFileInfo info_;
};

TEST_F(StateFile, ALoadedFileIsTheSavedBoardAndSaysWhatItHolds) {
    auto loaded = board(true);
    const StateFileInfo info = loadStateFile(*loaded, file().string());
    // An empty string means that no part differs, so this one line covers the whole board; the
    // checks below cover what the file says about itself.
    EXPECT_EQ(Board::stateDifference(saved_->saveState(), loaded->saveState()), "");
    EXPECT_EQ(info.boardTime, saved_->now());
    EXPECT_EQ(info.scriptFrom, milliseconds(2400));
    EXPECT_EQ(info.instructions, saved_->cpu.instructionsExecuted());
    EXPECT_EQ(info.emulatorVersion, VUZO_VERSION);
    EXPECT_EQ(info.firmwareDigest, saved_->firmwareDigest());
    EXPECT_EQ(info.mediaDigest, saved_->mediaDigest());
    EXPECT_EQ(info.bytes, fs::file_size(file()));
    // A SHA-256 digest is 32 bytes, so 64 hexadecimal digits.
    EXPECT_EQ(info.firmwareDigest.size(), 64u);
    EXPECT_NE(info.mediaDigest, "none");
}

TEST_F(StateFile, AFileThatIsNotAWholeStateIsRefusedAndTheBoardStaysAsItWas) {
    const std::vector<std::uint8_t> good = bytesOf(file());
    // The cases cut up to 100 bytes off the end and change bytes 30 and size - 50, so a shorter
    // file would put them in the wrong place or out of range.
    ASSERT_GT(good.size(), 200u);
    // Flips one bit of a copy. Byte 30 lies among the header fields, which start at 16, so the
    // field length at 12 to 15 stays right and the checksum is what fails.
    const auto changed = [&](std::size_t at) {
        std::vector<std::uint8_t> b = good;
        b[at] ^= 0x40;
        return b;
    };
    const auto cut = [&](std::size_t length) { return std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)); };
    std::vector<std::uint8_t> longer = good;
    longer.push_back(0);
    const std::string png = "\x89PNG\r\n\x1a\n0000IHDR";
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* says;
    };
    // The first 8 bytes are the magic. A cut to 8 therefore still counts as a Vuzo state but has
    // no header, whereas the picture and the text fail on the magic itself.
    const Case cases[] = {
        {"a picture", {png.begin(), png.end()}, "not a saved Vuzo board"},
        {"text", {'a', 't', ' ', '1', 's'}, "not a saved Vuzo board"},
        {"cut to its first word", cut(8), "cut short: it ends inside its header"},
        {"cut inside its header", cut(40), "cut short: it ends inside its header"},
        {"cut inside the board", cut(good.size() - 100), "cut short"},
        {"cut by one byte", cut(good.size() - 1), "cut short"},
        {"a byte of the header changed", changed(30), "damaged: its header does not match its checksum"},
        {"a byte of the board changed", changed(good.size() - 50), "damaged: the saved board does not match its checksum"},
        {"a byte after its end", longer, "damaged: 1 bytes follow its end"},
    };
    auto target = board(true);
    // Running to 700 ms gives the target a state unlike both a fresh board and the saved one, so a
    // partial load or a reset would be seen. The same board serves all the cases.
    ASSERT_EQ(target->runUntil(milliseconds(700)), StopReason::TimeReached);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path bad = folder_ / "bad.state";
        writeBytes(bad, c.bytes);
        const std::string message = refusal(*target, bad);
        EXPECT_TRUE(message.starts_with(bad.string() + ": ")) << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
}

TEST_F(StateFile, AnotherFormatVersionIsRefusedNamingBoth) {
    std::vector<std::uint8_t> bytes = bytesOf(file());
    bytes[8] = 99;  // the format, after the magic
    // The length of the header fields, low byte first. The fields start at 16 and the checksum
    // follows them: with 200 bytes of fields it would sit at 216 to 219.
    const std::uint32_t fieldBytes = bytes[12] | bytes[13] << 8 | bytes[14] << 16 | bytes[15] << 24;
    const std::size_t headerEnd = 16 + fieldBytes;
    const std::uint32_t crc = crcOf(bytes.data(), headerEnd);
    // The checksum covers everything before it, the format number included. Without this repair
    // the file would be refused as damaged and the format check would not be reached.
    for (int i = 0; i < 4; ++i) bytes[headerEnd + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    writeBytes(file(), bytes);
    auto target = board(true);
    const std::string message = refusal(*target, file());
    EXPECT_NE(message.find("was saved in state format 99 by vuzo-emu " VUZO_VERSION), std::string::npos) << message;
    EXPECT_NE(message.find("reads format " + std::to_string(kStateFormat)), std::string::npos) << message;
}

TEST_F(StateFile, AnotherFirmwareOrPackIsRefusedSayingWhich) {
    FirmwareImage other = firmwareImage();
    // One changed byte is enough to give the image another digest; the media pack stays the same,
    // so only the firmware can be the reason for refusal.
    other.bytes.back() ^= 0xFF;
    auto otherFirmware = std::make_unique<Board>();
    otherFirmware->load(other, defaultMedia());
    std::string message = refusal(*otherFirmware, file());
    EXPECT_NE(message.find("was saved with another firmware image (SHA-256 " + info_.firmwareDigest.substr(0, 12)),
              std::string::npos)
        << message;
    EXPECT_NE(message.find(otherFirmware->firmwareDigest().substr(0, 12)), std::string::npos) << message;

    auto noPack = board(false);
    message = refusal(*noPack, file());
    EXPECT_NE(message.find("was saved with a media pack (" + info_.mediaDigest.substr(0, 12)), std::string::npos)
        << message;
    EXPECT_NE(message.find("this board has none"), std::string::npos) << message;

    const fs::path packless = folder_ / "packless.state";
    // The reverse case: the file has no pack and the board has one.
    saveStateFile(*noPack, packless.string());
    auto withPack = board(true);
    message = refusal(*withPack, packless);
    EXPECT_NE(message.find("was saved with no media pack"), std::string::npos) << message;
}

// The body's parts, as Board::saveState writes them: a name, a signature, a length.
std::size_t partOffset(const std::vector<std::uint8_t>& body, const std::string& name) {
    // Returns the offset of the signature that follows the name, or the body's size if no part has
    // that name. For a part "UART0" at offset 0, the name starts at 8, the signature at 13, the
    // length at 21 and the data at 29. The body must be whole, since offsets are not checked
    // against its end.
    std::size_t at = 0;
    const auto u64 = [&](std::size_t p) {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= std::uint64_t{body[p + i]} << (8 * i);
        return v;
    };
    while (at < body.size()) {
        const std::size_t nameLength = u64(at);
        const std::string here(body.begin() + static_cast<std::ptrdiff_t>(at + 8),
                               body.begin() + static_cast<std::ptrdiff_t>(at + 8 + nameLength));
        if (here == name) return at + 8 + nameLength;
        // Skips the name and the 8-byte signature to reach the length; the next line skips the
        // length and the data it counts.
        at += 8 + nameLength + 8;
        at += 8 + u64(at);
    }
    return body.size();
}

TEST_F(StateFile, APartOfAnotherLayoutIsRefusedByName) {
    std::vector<std::uint8_t> body = saved_->saveState();
    const std::size_t signature = partOffset(body, "UART0");
    ASSERT_LT(signature, body.size());
    // Changes the signature alone, so names and lengths still lead from part to part.
    body[signature] ^= 1;
    auto target = board(true);
    const std::vector<std::uint8_t> before = target->saveState();
    try {
        // Loads the bare body, with no file header or checksum around it, so the part's own
        // signature has to catch the change. The error is a StateError here, not the InputError a
        // file gives.
        target->loadState(body);
        ADD_FAILURE() << "loaded";
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "the UART0 part has another layout: the state was saved by another build");
    }
    EXPECT_EQ(Board::stateDifference(before, target->saveState()), "");
}

}  // namespace
}  // namespace vuzo
