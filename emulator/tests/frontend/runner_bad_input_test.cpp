// The runner given files it cannot take, as a user would give them: each
// refused with one message naming the file and exit status 2, never a hang,
// a crash or memory without end. Run under limits, so that a reader that
// reads without looking fails the test instead of the machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/bad_files.h"
#include "support/host_commands.h"

namespace vuzo::testing {
namespace {

namespace fs = std::filesystem;

const std::string kElf = std::string(VUZO_FIRMWARE_DIR) + "/vuzo.elf";
const std::string kManifest = std::string(VUZO_MEDIA_DIR) + "/manifest.txt";

class RunnerBadInput : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder_ = fs::path(VUZO_TEST_OUTPUT_DIR) / ("runner-bad-input-" + test + "-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // What the runner wrote, its errors included, and "exit N" last.
    static std::string run(const std::string& arguments) {
        return commandOutput(limited(std::string(VUZO_EMU_PATH) + " " + arguments) + " 2>&1; echo \"exit $?\"");
    }

    std::string write(const std::string& name, const std::string& bytes) {
        const fs::path file = folder_ / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file.string();
    }

    fs::path folder_;
};

TEST_F(RunnerBadInput, EveryInputFileIsCheckedBeforeItIsRead) {
    const std::vector<BadFile> bad = makeBadFiles(folder_ / "special");
    struct Place {
        const char* what;
        // The runner's arguments and the file the message must name, for a bad file at `path`.
        std::function<std::pair<std::string, std::string>(const std::string& path)> arguments;
    };
    int made = 0;  // numbers the files each place makes
    const Place places[] = {
        {"the script", [](const std::string& p) { return std::pair{"-f " + kElf + " --script '" + p + "'", p}; }},
        {"the manifest",
         [](const std::string& p) { return std::pair{"-f " + kElf + " -t 0.1 --media '" + p + "'", p}; }},
        {"a manifest entry",
         [&](const std::string& p) {
             const std::string manifest =
                 write("entry" + std::to_string(made++) + ".txt", "image VELMO2 0x0c080000 " + p + "\n");
             return std::pair{"-f " + kElf + " -t 0.1 --media " + manifest, p};
         }},
        {"the ELF file", [](const std::string& p) { return std::pair{"-t 0.1 -f '" + p + "'", p}; }},
        {"the image beside it",
         [&](const std::string& p) {
             // The image is the .bin beside the .elf: a copy of the firmware's ELF with the bad file as its image.
             const fs::path dir = folder_ / ("firmware" + std::to_string(made++));
             fs::create_directories(dir);
             fs::copy_file(kElf, dir / "vuzo.elf");
             if (fs::exists(p)) fs::create_symlink(p, dir / "vuzo.bin");
             return std::pair{"-t 0.1 -f " + (dir / "vuzo.elf").string(), (dir / "vuzo.bin").string()};
         }},
        {"the recording",
         [](const std::string& p) {
             return std::pair{"-f " + kElf + " --media " + kManifest + " -t 0.1 --record-input '" + p + "'", p};
         }},
        {"the saved state",
         [](const std::string& p) {
             return std::pair{"-f " + kElf + " --media " + kManifest + " -t 0.1 --load-state '" + p + "'", p};
         }},
    };
    for (const Place& place : places) {
        for (const BadFile& b : bad) {
            SCOPED_TRACE(std::string(place.what) + " is " + b.what);
            const auto [arguments, named] = place.arguments(b.path);
            const std::string output = run(arguments);
            EXPECT_NE(output.find("vuzo-emu: "), std::string::npos) << output;
            EXPECT_NE(output.find(named + ": "), std::string::npos) << output;
            EXPECT_NE(output.find(b.says), std::string::npos) << output;
            EXPECT_TRUE(output.ends_with("\nexit 2\n")) << output;
        }
    }
}

TEST_F(RunnerBadInput, ARecordingCutOffIsDamagedNotSizedFromItsHeader) {
    const fs::path ogg = folder_ / "cut.ogg";
    writeTruncatedOgg(ogg);
    const std::string output = run("-f " + kElf + " -t 0.1 --record-input " + ogg.string());
    EXPECT_NE(output.find("vuzo-emu: " + ogg.string() + ": damaged"), std::string::npos) << output;
    EXPECT_TRUE(output.ends_with("\nexit 2\n")) << output;
}

TEST_F(RunnerBadInput, ControlBytesOfAScriptOrManifestAreShownNotSent) {
    const std::string script = write("nul.txt", std::string("at 1s pr\0ess key 1\x1b[2J\n", 23));
    std::string output = run("-f " + kElf + " --script " + script);
    EXPECT_NE(output.find(script + ":1: unknown action 'pr\\x00ess' "), std::string::npos) << output;
    EXPECT_EQ(controlBytes(output), 0u) << output;
    EXPECT_TRUE(output.ends_with("\nexit 2\n")) << output;

    const std::string manifest = write("bell.txt", "image VELMO2\a 0x0c080000 a.bmp\nimag\x1b[31me X 0x0 a\n");
    output = run("-f " + kElf + " -t 0.1 --media " + manifest);
    EXPECT_NE(output.find(manifest + ":1: name \"VELMO2\\x07\" is not a C identifier"), std::string::npos) << output;
    EXPECT_EQ(controlBytes(output), 0u) << output;
    EXPECT_TRUE(output.ends_with("\nexit 2\n")) << output;
}

// Chatter was queued for the whole bounce at every press: 100000 s of it
// took gigabytes, and the allocation failed inside an event.
TEST_F(RunnerBadInput, ABounceLongerThanTheRunCostsNoMemory) {
    const std::string script = write("bounce.txt",
                                     "at 0s bounce on 100000s\n"
                                     "at 100ms hold key 1 200ms\n"
                                     "at 400ms hold left 100ms\n"
                                     "at 1s expect console \"Plataforma\"\n"
                                     "at 1s end\n");
    const std::string output = run("-f " + kElf + " --media " + kManifest + " --script " + script);
    EXPECT_NE(output.find(": 1 checks held, 0 failed; ended at 1.000 s"), std::string::npos) << output;
    EXPECT_TRUE(output.ends_with("\nexit 0\n")) << output;
}

}  // namespace
}  // namespace vuzo::testing
