// The checked reading of the user's files: what is refused, with which words,
// before a byte is read; and how text from those files is shown in messages.
#include "core/input_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/bad_files.h"

namespace vuzo::testing {
namespace {

namespace fs = std::filesystem;

class InputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folders.
        // Clearing it first removes what a killed run with the same id may have left.
        folder_ = fs::path(VUZO_TEST_OUTPUT_DIR) / ("input-file-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string write(const std::string& name, std::size_t size) {
        const fs::path file = folder_ / name;
        // The stream is a temporary, closed at the end of the statement, so the bytes are in the
        // file before its path is returned.
        std::ofstream(file, std::ios::binary) << std::string(size, 'v');
        return file.string();
    }

    fs::path folder_;
};

TEST_F(InputFileTest, SpecialEmptyAndOversizedFilesAreRefusedByWhatTheyAre) {
    using Problem = InputFile::Problem;
    // Maps the wording each bad file announces to the problem expected. A wording absent here
    // makes at() throw, so a new kind of bad file must be added to the table too.
    const std::map<std::string, Problem> kinds = {
        {"not a regular file (a character device)", Problem::NotRegular},
        {"not a regular file (a FIFO)", Problem::NotRegular},
        {"is a directory", Problem::NotRegular},
        {"is empty", Problem::Empty},
        {"too large", Problem::TooLarge},
        {"no such file or directory", Problem::CannotOpen},
    };
    for (const BadFile& b : makeBadFiles(folder_)) {
        SCOPED_TRACE(b.what);
        InputFile file(b.path, kMebibyte);
        EXPECT_FALSE(file.ok());
        EXPECT_EQ(file.problem(), kinds.at(b.says));
        // Only the start is compared, because the reason may go on with details such as the sizes.
        EXPECT_TRUE(file.why().starts_with(b.says)) << file.why();
        // A refused file must not leave a descriptor open for the caller to use.
        EXPECT_EQ(file.fd(), -1);
        std::vector<std::uint8_t> bytes{1, 2, 3};
        EXPECT_FALSE(file.readAll(bytes));
        // The one-call reader must throw for the same file, with the path, the caller's word for
        // it and the very reason found above.
        try {
            readInputFile(b.path, "script", kMebibyte);
            ADD_FAILURE() << "read";
        } catch (const InputError& e) {
            EXPECT_EQ(std::string(e.what()), b.path + ": cannot read the script: " + file.why());
        }
    }
}

// The limit is inclusive: 4096 bytes pass a limit of 4096, and 4097 are refused.
TEST_F(InputFileTest, AFileUpToItsLimitIsReadWhole) {
    const std::string exact = write("exact", 4096), over = write("over", 4097);
    InputFile file(exact, 4096);
    ASSERT_TRUE(file.ok()) << file.why();
    EXPECT_EQ(file.size(), 4096u);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(file.readAll(bytes));
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(4096, 'v'));

    InputFile tooLarge(over, 4096);
    EXPECT_EQ(tooLarge.problem(), InputFile::Problem::TooLarge);
    EXPECT_EQ(tooLarge.why(), "too large (4097 bytes; at most 4096)");
}

TEST(InputFileText, ControlBytesAreShownAsEscapes) {
    struct Case {
        std::string text, shown;
    };
    // Control bytes and 0x7f turn into \x and two lower-case hex digits, so a file cannot send
    // escape sequences to the terminal through a message. Bytes from 0x80 up stay as they are in
    // the UTF-8 case. The text with a zero byte gives its length, since a plain literal would end
    // at that byte.
    const Case cases[] = {
        {"plain words, 'quoted' #1", "plain words, 'quoted' #1"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"tab\there\r\n", "tab\\x09here\\x0d\\x0a"},
        {"del\x7f", "del\\x7f"},
        {"ca\xc3\xb1\xc3\xb3n", "ca\xc3\xb1\xc3\xb3n"},  // UTF-8 passes
    };
    for (const Case& c : cases) EXPECT_EQ(printable(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace vuzo::testing
