// Media packs: a manifest and its files in a folder of the test's own. A good
// pack lands in RAM where it says when the board boots, again after a
// watchdog reset; a bad one is refused with the line and what is wrong.
#include "board/media_pack.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/s3cev40.h"

namespace vuzo {
namespace {

namespace fs = std::filesystem;

// Writes small packs to disk, loads them with MediaPack::load and compares either the board's RAM
// or the exact text of the error. File contents come from pattern, so the expected bytes can be
// made again from a size and a seed instead of being kept. The boards run a firmware that only
// loops, which leaves the media in RAM untouched while time passes. Files have to be written
// before the manifest is loaded, because loading already checks that they exist and have the right
// size.
constexpr std::size_t kImage = MediaPack::kImageBytes;
// An even size, as 16-bit samples need, and a multiple of 4, so the word just past a word-aligned
// song can be read whole.
constexpr std::size_t kSong = 400'000;

// The i >> 8 term shifts each block of 256 bytes by one, so data displaced by 256 bytes does not
// match, and the seed tells files of equal size apart. pattern(2, 4) is 124, 131.
std::vector<std::uint8_t> pattern(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed * 31 + (i >> 8));
    return bytes;
}

// A firmware of one instruction, main: b main.
FirmwareImage idleFirmware() {
    FirmwareImage image;
    image.elfPath = "idle.elf";
    image.binPath = "idle.bin";
    // Little-endian bytes of 0xEAFFFFFE, an ARM branch with offset -8. The PC reads 8 ahead, so
    // the branch lands on itself.
    image.bytes = {0xFE, 0xFF, 0xFF, 0xEA};
    image.symbols.add(Symbol{"main", monitor_map::kLoadAddress, 4, true});
    return image;
}

// Each test works in a folder of its own under the system's temporary directory, made before it
// and removed after it.
class MediaPackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name and the process id keep tests that run at the same time in separate
        // processes out of each other's folder.
        folder_ = fs::temp_directory_path() /
                  ("vuzo-media-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                   std::to_string(::getpid()));
        // Clears whatever an interrupted run with the same process id may have left, so a stale
        // file cannot stand in for one the test expects to be absent.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string folder() const { return folder_.string(); }
    std::string manifest() const { return (folder_ / "manifest.txt").string(); }

    // Makes the parent folders first, so a name such as songs/black_and_yellow.raw works. Without
    // them the stream would fail to open and the file would be missing without a word.
    void writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        fs::create_directories((folder_ / name).parent_path());
        std::ofstream out(folder_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Opening the stream truncates the file, so a test can write one manifest after another.
    // Binary mode keeps a \r\n in the text as it is given.
    void writeManifest(const std::string& text) {
        std::ofstream out(manifest(), std::ios::binary);
        out << text;
    }

    fs::path folder_;
};

TEST_F(MediaPackTest, AGoodPackLandsInRamAtItsAddressesWhenTheBoardBoots) {
    writeFile("velmo2.bmp", pattern(kImage, 1));
    writeFile("pictures/ver_fotos.bmp", pattern(kImage, 2));
    writeFile("songs/black_and_yellow.raw", pattern(kSong, 3));
    writeFile("last.raw", pattern(2, 4));
    // Mixes what a manifest may contain: comments, also indented, an empty line, a CRLF ending,
    // tabs, runs of spaces and hex digits in either case. verFotos starts on the byte after
    // VELMO2's last, 0x0c089675, and lastWord fills the two bytes just below the monitor's area at
    // 0x0c7f0000, so both touch a limit without crossing it.
    writeManifest(
        "# The player's media\n"
        "\n"
        "image VELMO2 0x0c080000 velmo2.bmp\r\n"
        "   # pictures and songs need not be word-aligned, nor apart\n"
        "image   verFotos\t0x0C089676  pictures/ver_fotos.bmp\n"
        "song BlackAndYellow 0x0c160000 songs/black_and_yellow.raw\n"
        "song lastWord 0x0c7efffe last.raw\n");

    const MediaPack pack = MediaPack::load(manifest());
    ASSERT_EQ(pack.entries().size(), 4u);
    const MediaEntry* velmo = pack.find("VELMO2");
    ASSERT_NE(velmo, nullptr);
    EXPECT_EQ(velmo->kind, MediaEntry::Kind::Image);
    EXPECT_EQ(velmo->line, 3u);
    // File names are taken relative to the manifest's folder, not to the directory the test runs
    // in.
    EXPECT_EQ(velmo->path, folder() + "/velmo2.bmp");
    const MediaEntry* song = pack.find("BlackAndYellow");
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->kind, MediaEntry::Kind::Song);
    EXPECT_EQ(song->address, 0x0C160000u);
    // Names are case-sensitive, and an unknown one gives a null pointer.
    EXPECT_EQ(pack.find("blackAndYellow"), nullptr);

    Board board;
    board.load(idleFirmware(), pack);
    ASSERT_TRUE(board.media().has_value());
    struct Expect {
        std::uint32_t address;
        std::vector<std::uint8_t> bytes;
    };
    const Expect expected[] = {{0x0C080000, pattern(kImage, 1)},
                               {0x0C089676, pattern(kImage, 2)},
                               {0x0C160000, pattern(kSong, 3)},
                               {0x0C7EFFFE, pattern(2, 4)}};
    for (const Expect& e : expected) EXPECT_EQ(board.readBytes(e.address, e.bytes.size()), e.bytes) << hex32(e.address);
    // Around them RAM holds the monitor's fill pattern.
    EXPECT_EQ(board.read32(0x0C07FFFC), kRamFillPattern);
    // The word just before the first song; the next check reads the word just after it, at
    // 0x0c1c1a80. Together they show that the copy neither starts early nor runs over.
    EXPECT_EQ(board.read32(0x0C15FFFC), kRamFillPattern);
    EXPECT_EQ(board.read32(0x0C160000 + kSong), kRamFillPattern);
    // One word further down than might be expected, because the word at 0x0c7efffc already
    // contains lastWord in its upper half.
    EXPECT_EQ(board.read32(0x0C7EFFF8), kRamFillPattern);
    EXPECT_EQ(board.read32(monitor_map::kLoadAddress), 0xEAFFFFFEu) << "the image is loaded too";
}

TEST_F(MediaPackTest, AWatchdogResetLoadsTheMediaAgain) {
    writeFile("velmo2.bmp", pattern(kImage, 5));
    writeManifest("image VELMO2 0x0c080000 velmo2.bmp\n");
    Board board;
    board.load(idleFirmware(), MediaPack::load(manifest()));
    // Wipes the picture, so finding it again after the reset can only mean that it was loaded a
    // second time.
    board.writeBytes(0x0C080000, std::vector<std::uint8_t>(kImage, 0));

    // 51.2 MHz after reset / 256 / 16: 10 counts take 0.8 ms.
    board.bus.sfrWrite(0x01D30008, 10, 4);
    // The count and its reload value are both set before the timer is switched on, so the first
    // period is the full 10 counts.
    board.bus.sfrWrite(0x01D30004, 10, 4);
    // Prescaler 255 divides by 256, bit 5 starts the timer and bit 0 lets its timeout reset the
    // board.
    board.bus.sfrWrite(0x01D30000, (255u << 8) | (1u << 5) | 1u, 4);
    // 2 ms is room for two periods of 0.8 ms, so exactly one reset also shows that the watchdog is
    // off again after the restart.
    ASSERT_EQ(board.runFor(milliseconds(2)), StopReason::TimeReached) << board.reportText();
    ASSERT_EQ(board.watchdogResets(), 1u);
    EXPECT_EQ(board.readBytes(0x0C080000, kImage), pattern(kImage, 5));
}

TEST_F(MediaPackTest, AMissingManifestIsNamed) {
    // FAIL reports a load that did not throw. An exception of another type is not caught here and
    // fails the test through GoogleTest.
    try {
        MediaPack::load(folder() + "/nothere.txt");
        FAIL() << "loaded";
    } catch (const InputError& e) {
        EXPECT_EQ(std::string(e.what()), folder() + "/nothere.txt: cannot read the manifest: no such file or directory");
    }
}

TEST_F(MediaPackTest, BadPacksSayWhatIsWrongAndOnWhichLine) {
    writeFile("velmo2.bmp", pattern(kImage, 1));
    // One byte short of an image, and below one byte short of a song, which makes its size odd:
    // the nearest sizes that must be refused.
    writeFile("short.bmp", pattern(kImage - 1, 1));
    writeFile("song.raw", pattern(kSong, 2));
    writeFile("odd.raw", pattern(kSong - 1, 2));
    writeFile("empty.raw", {});
    fs::create_directories(folder_ / "folder.bmp");

    struct Case {
        std::string manifest;
        std::string message;  // after "<manifest>:"; {dir} is the pack's folder
    };
    // Address ranges in the messages include their last byte: an image of 38518 (0x9676) bytes at
    // 0x0c7ffff0 ends at 0x0c809665. The song at 0xffffff00 ends at 0x10006197f, so the end must
    // be worked out in more than 32 bits or it would wrap. The overlap cases include ranges that
    // share one single byte, at either end of the earlier entry, and the error belongs to the
    // later line while naming the earlier one.
    const Case cases[] = {
        {"image VELMO2 0x0c080000\n", "1: expected 4 fields \"<kind> <name> <address> <file>\", found 3"},
        {"# media\n\nimage VELMO2 0x0c080000 velmo2.bmp\nsong BlackAndYellow 0x0c160000 song.raw extra\n",
         "4: expected 4 fields \"<kind> <name> <address> <file>\", found 5"},
        {"picture VELMO2 0x0c080000 velmo2.bmp\n", "1: unknown kind \"picture\" (image or song)"},
        {"Image VELMO2 0x0c080000 velmo2.bmp\n", "1: unknown kind \"Image\" (image or song)"},
        {"image velmo-2 0x0c080000 velmo2.bmp\n", "1: name \"velmo-2\" is not a C identifier"},
        {"image 2VELMO 0x0c080000 velmo2.bmp\n", "1: name \"2VELMO\" is not a C identifier"},
        {"image VELMO2 0x0c080000 velmo2.bmp\n# again\nimage VELMO2 0x0c090000 velmo2.bmp\n",
         "3: VELMO2 is already named at line 1"},
        {"image VELMO2 0x0c08zz00 velmo2.bmp\n", "1: bad address \"0x0c08zz00\" (hexadecimal, as 0x0c080000)"},
        {"image VELMO2 0c080000 velmo2.bmp\n", "1: bad address \"0c080000\" (hexadecimal, as 0x0c080000)"},
        {"image VELMO2 0x10c080000 velmo2.bmp\n", "1: bad address \"0x10c080000\" (hexadecimal, as 0x0c080000)"},
        {"image VELMO2 0x velmo2.bmp\n", "1: bad address \"0x\" (hexadecimal, as 0x0c080000)"},
        {"image VELMO2 0x0c080000 nothere.bmp\n", "1: VELMO2: cannot read {dir}/nothere.bmp: no such file or directory"},
        {"image VELMO2 0x0c080000 folder.bmp\n", "1: VELMO2: cannot read {dir}/folder.bmp: is a directory"},
        {"image VELMO2 0x0c080000 short.bmp\n", "1: VELMO2: {dir}/short.bmp has 38517 bytes; an image has exactly 38518"},
        {"image VELMO2 0x0c080000 song.raw\n", "1: VELMO2: {dir}/song.raw has 400000 bytes; an image has exactly 38518"},
        {"song BlackAndYellow 0x0c160000 odd.raw\n",
         "1: BlackAndYellow: {dir}/odd.raw has 399999 bytes; a song has a positive even number of bytes"},
        {"song BlackAndYellow 0x0c160000 empty.raw\n", "1: BlackAndYellow: cannot read {dir}/empty.raw: is empty"},
        {"song BlackAndYellow 0x0c160001 song.raw\n",
         "1: BlackAndYellow: a song of 16-bit samples starts at an even address, not 0x0c160001"},
        {"image VELMO2 0x0c7ffff0 velmo2.bmp\n",
         "1: VELMO2 at 0x0c7ffff0..0x0c809665 is not in RAM (0x0c000000..0x0c7fffff)"},
        {"image VELMO2 0x0bfffff0 velmo2.bmp\n",
         "1: VELMO2 at 0x0bfffff0..0x0c009665 is not in RAM (0x0c000000..0x0c7fffff)"},
        {"song wildones 0xffffff00 song.raw\n",
         "1: wildones at 0xffffff00..0x10006197f is not in RAM (0x0c000000..0x0c7fffff)"},
        {"image VELMO2 0x0c07fff0 velmo2.bmp\n",
         "1: VELMO2 at 0x0c07fff0..0x0c089665 overlaps the firmware image's area below 0x0c080000"},
        {"image VELMO2 0x0c000000 velmo2.bmp\n",
         "1: VELMO2 at 0x0c000000..0x0c009675 overlaps the firmware image's area below 0x0c080000"},
        {"image VELMO2 0x0c7e8000 velmo2.bmp\n",
         "1: VELMO2 at 0x0c7e8000..0x0c7f1675 overlaps the monitor's stacks and table from 0x0c7f0000"},
        {"image tokSelvens 0x0c130000 velmo2.bmp\nimage starWars 0x0c139000 velmo2.bmp\n",
         "2: starWars at 0x0c139000..0x0c142675 overlaps tokSelvens at 0x0c130000..0x0c139675 (line 1)"},
        {"image tokSelvens 0x0c130000 velmo2.bmp\nimage starWars 0x0c139675 velmo2.bmp\n",
         "2: starWars at 0x0c139675..0x0c142cea overlaps tokSelvens at 0x0c130000..0x0c139675 (line 1)"},
        {"song marchaImperial 0x0c200000 song.raw\nimage starWarsMINI 0x0c1f698b velmo2.bmp\n",
         "2: starWarsMINI at 0x0c1f698b..0x0c200000 overlaps marchaImperial at 0x0c200000..0x0c261a7f (line 1)"},
        {"song marchaImperial 0x0c200000 song.raw\nimage starWarsMINI 0x0c1ffff0 velmo2.bmp\n",
         "2: starWarsMINI at 0x0c1ffff0..0x0c209665 overlaps marchaImperial at 0x0c200000..0x0c261a7f (line 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manifest);
        // Replaces the manifest of the case before; the media files stay as they were written
        // above.
        writeManifest(c.manifest);
        std::string expected = manifest() + ":" + c.message;
        // A message has at most one {dir}, so a single replacement is enough; 5 is the length of
        // the placeholder.
        if (const auto at = expected.find("{dir}"); at != std::string::npos) expected.replace(at, 5, folder());
        try {
            MediaPack::load(manifest());
            // Unlike FAIL, this does not leave the test, so the cases after it are still tried.
            ADD_FAILURE() << "loaded";
        } catch (const InputError& e) {
            // The whole text is compared, so the line number, the name and the address range must
            // all be right.
            EXPECT_EQ(std::string(e.what()), expected);
        }
    }
}

}  // namespace
}  // namespace vuzo
