// Output files get their names only once complete: a failed write names the
// file, leaves no partial file behind and keeps an earlier file as it was.
#include "core/output_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vuzo::testing {
namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test has a folder named after itself, so tests run in separate processes do not
        // wipe each other's files.
        dir_ = fs::path(VUZO_TEST_OUTPUT_DIR) / "output-file" /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // Lists everything in the folder, temporary files included, so comparing it with an exact list
    // also proves that no partial file remains.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir_)) out.push_back(entry.path().filename().string());
        // Directory iteration has no set order.
        std::sort(out.begin(), out.end());
        return out;
    }
    // A file that cannot be opened reads as an empty string, which no test here expects.
    static std::string contents(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path dir_;
};

TEST_F(OutputFileTest, TheFileAppearsWholeAtCommitAndNotBefore) {
    const std::string file = path("out.txt");
    std::ofstream(file) << "earlier";
    {
        OutputFile out(file);
        out.write("new ");
        out.write("text");
        EXPECT_EQ(contents(file), "earlier") << "the name keeps the earlier file until the new one is whole";
        EXPECT_EQ(names().size(), 2u) << "the new one is beside it, under another name";
        out.commit();
    }
    EXPECT_EQ(contents(file), "new text");
    EXPECT_EQ(names(), std::vector<std::string>{"out.txt"});
    // Expects the read bit for others, which a new file gets under a umask such as 022 but not
    // under 077.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::others_read, fs::perms::others_read)
        << "as readable as any new file, not private as a temporary one";
}

TEST_F(OutputFileTest, AFileNeverCommittedLeavesNothingAndTheEarlierOneStays) {
    const std::string file = path("out.txt");
    std::ofstream(file) << "earlier";
    {
        // Leaving the block without commit() stands for an error elsewhere: the destructor has to
        // discard the unfinished file.
        OutputFile out(file);
        out.write("half of it");
    }  // a failure elsewhere ends the run
    EXPECT_EQ(contents(file), "earlier");
    EXPECT_EQ(names(), std::vector<std::string>{"out.txt"});
}

TEST_F(OutputFileTest, AFailedWriteNamesTheFileAndRemovesThePartialOne) {
    struct Case {
        std::string target;
        std::string says;
    };
    // /dev/full can be opened but refuses every write for lack of space. The other two targets
    // fail because the parent folder is missing or the name is already a folder.
    const std::vector<Case> cases = {
        {"/dev/full", "/dev/full: cannot write the trace: No space left on device"},
        {path("no-such-folder/out.vcd"), path("no-such-folder/out.vcd") + ": cannot write the trace: No such file"},
        {dir_.string(), dir_.string() + ": cannot write the trace: is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // The error may come from the constructor, a write or the commit, so all three are inside
        // the try.
        try {
            OutputFile out(c.target, "the trace");
            out.write(std::string(1 << 16, 'x'));
            out.commit();
            ADD_FAILURE() << "no error";
        } catch (const InputError& e) {
            // rfind from position 0 can match only at the start, so this is a prefix test; the
            // system's wording may go on, as in "No such file or directory".
            EXPECT_EQ(std::string(e.what()).rfind(c.says, 0), 0u) << e.what();
        }
        EXPECT_TRUE(names().empty());
    }
}

// A full disk, as the file size limit makes one: the write fails part way.
TEST_F(OutputFileTest, ADiskThatFillsUpPartWayLeavesTheEarlierFile) {
    const std::string file = path("big.bin");
    std::ofstream(file) << "earlier";
    // By default this signal kills the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that can be reported.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered, so the old one can be put back without privileges. At 64 KiB
    // it cuts into the 1 MiB write below.
    small.rlim_cur = 1 << 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Filled in by the catch and compared only after the limit is restored, as the limit holds for
    // the whole process, the test's own output files included. It stays empty if nothing is
    // thrown, and the comparison then fails.
    std::string message;
    try {
        writeOutputFile(file, std::string(1 << 20, 'x'), "the profile");
    } catch (const InputError& e) {
        message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(message, file + ": cannot write the profile: File too large");
    EXPECT_EQ(contents(file), "earlier");
    EXPECT_EQ(names(), std::vector<std::string>{"big.bin"});
}

TEST_F(OutputFileTest, ALinkStaysALinkAndItsTargetGetsTheBytes) {
    const std::string target = path("target.txt");
    std::ofstream(target) << "earlier";
    fs::create_symlink(target, path("link.txt"));
    // Renaming a finished file onto the link's own path would replace the link, so the writer has
    // to put the bytes at the place it points to.
    writeOutputFile(path("link.txt"), "through the link");
    EXPECT_TRUE(fs::is_symlink(path("link.txt")));
    EXPECT_EQ(contents(target), "through the link");
    EXPECT_EQ(names(), (std::vector<std::string>{"link.txt", "target.txt"}));
}

}  // namespace
}  // namespace vuzo::testing
