/*
 * Checks a written media pack from the outside, then how writePack treats the folder it is given.
 * The pack tests start from manifest.txt: its lines are held against a fixed table, and its file
 * names lead to the pictures and songs whose bytes are examined. They share one default pack and
 * must leave it unchanged. The folder tests work in scratch folders of their own, where they may
 * damage files or provoke errors, and look at what remains afterwards.
 */
#include "pack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bmp4.h"
#include "dither.h"
#include "media/media_test_support.h"
#include "pictures.h"

namespace vuzo::media {
namespace {

namespace fs = std::filesystem;
using test::ScratchFolder;

// One row of the reference table; its position matters too, since the manifest is compared row by
// row.
struct Expected {
    const char* kind;
    const char* name;
    std::uint32_t address;
};

// The firmware's media table, copied out independently of the tool's own.
constexpr Expected kFirmwareMedia[] = {
    {"image", "VELMO2", 0x0c080000},           {"image", "velmoPrincipal", 0x0c660000},
    {"image", "playMusic", 0x0c670000},        {"image", "albunes", 0x0c120000},
    {"image", "verFotos", 0x0c110000},         {"image", "tokSelvens", 0x0c130000},
    {"image", "starWars", 0x0c140000},         {"image", "dunmarPerlak", 0x0c150000},
    {"image", "blackAndYellow", 0x0c640000},   {"image", "blackAndYellowMini", 0x0c650000},
    {"image", "starWarsMINI", 0x0c600000},     {"image", "dunmarPerlakMINI", 0x0c610000},
    {"image", "lisGarbentMINI", 0x0c620000},   {"image", "wildOnesMINI", 0x0c630000},
    {"song", "BlackAndYellow", 0x0c160000},    {"song", "marchaImperial", 0x0c200000},
    {"song", "dunmarPerlakSummer", 0x0c300000}, {"song", "vivirmivida", 0x0c500000},
    {"song", "wildones", 0x0c400000},
};

// The address stays text, so the tests can compare its exact spelling and not only its value.
struct ManifestLine {
    std::string kind, name, address, file;
};

// Splits each line at white space, so a name or file containing a blank shows up as a fifth field
// and fails the test. Missing fields are left as empty strings for the caller to notice. Comment
// lines are dropped unless the caller passes a vector to collect them.
std::vector<ManifestLine> parseManifest(const std::string& text, std::vector<std::string>* comments = nullptr) {
    std::vector<ManifestLine> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        if (line[0] == '#') {
            if (comments) comments->push_back(line);
            continue;
        }
        std::istringstream fields(line);
        ManifestLine entry;
        std::string extra;
        fields >> entry.kind >> entry.name >> entry.address >> entry.file;
        EXPECT_FALSE(fields >> extra) << "more than four fields: " << line;
        lines.push_back(entry);
    }
    return lines;
}

// The default pack, as the tool wrote it once for these tests.
class MediaToolPack : public ::testing::Test {
protected:
    // No test is running yet at this point, so the folder gets the fallback name "media" plus the
    // process id. It is shared by the whole suite.
    static void SetUpTestSuite() { folder_ = new ScratchFolder; }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static fs::path packDir() { return test::defaultPack(); }
    // Finds a file through the manifest by exact name. Case counts: blackAndYellow is a picture
    // and BlackAndYellow a song. An unknown name records a failure and returns an empty path, so
    // the caller carries on.
    static fs::path fileOf(const std::string& name) {
        for (const ManifestLine& line : parseManifest(test::readText(packDir() / "manifest.txt")))
            if (line.name == name) return packDir() / line.file;
        ADD_FAILURE() << "the manifest has no " << name;
        return {};
    }
    static std::vector<std::int16_t> songSamples(const std::string& name) {
        const std::vector<std::uint8_t> bytes = test::readBytes(fileOf(name));
        std::vector<std::int16_t> samples(bytes.size() / 2);
        // Samples are little-endian whatever the host: bytes 34 12 give 0x1234, and FF FF gives
        // 65535, which the cast turns into -1.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        return samples;
    }

    static ScratchFolder* folder_;
};

ScratchFolder* MediaToolPack::folder_ = nullptr;

TEST_F(MediaToolPack, ManifestListsEveryPictureAndSongAtItsAddress) {
    std::vector<std::string> comments;
    const std::string text = test::readText(packDir() / "manifest.txt");
    const std::vector<ManifestLine> lines = parseManifest(text, &comments);
    ASSERT_FALSE(comments.empty());
    EXPECT_EQ(text.rfind("# ", 0), 0u) << "the manifest should open with a comment saying what made it";
    EXPECT_NE(comments.front().find("vuzo-media"), std::string::npos);
    // Has to stop the test on a mismatch, because the loop uses the same index for both lists.
    ASSERT_EQ(lines.size(), std::size(kFirmwareMedia));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Expected& e = kFirmwareMedia[i];
        EXPECT_EQ(lines[i].kind, e.kind) << e.name;
        EXPECT_EQ(lines[i].name, e.name);
        char address[16];
        std::snprintf(address, sizeof address, "0x%08x", e.address);
        EXPECT_EQ(lines[i].address, address) << e.name;
        EXPECT_TRUE(fs::is_regular_file(packDir() / lines[i].file)) << lines[i].file;
        // A bare file name has an empty parent path; something like "songs/a.raw" would give
        // "songs" and fail.
        EXPECT_EQ(fs::path(lines[i].file).parent_path(), fs::path()) << "files lie beside the manifest";
    }
}

TEST_F(MediaToolPack, EveryPictureHasTheFirmwaresHeaderAndSize) {
    // A blank picture serves as reference because the first 118 bytes, 54 of headers and 16
    // palette entries of 4 bytes, do not depend on the pixels.
    const std::vector<std::uint8_t> reference = encodeBmp4(IndexImage{
        kScreenWidth, kScreenHeight, std::vector<std::uint8_t>(kScreenWidth * kScreenHeight, 0)});
    for (const Expected& e : kFirmwareMedia) {
        if (std::string(e.kind) != "image") continue;
        const std::vector<std::uint8_t> bytes = test::readBytes(fileOf(e.name));
        // Must be an ASSERT: the comparison below reads 118 bytes without checking the length.
        ASSERT_EQ(bytes.size(), 38518u) << e.name;
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 118, reference.begin())) << e.name << ": header";
    }
}

TEST_F(MediaToolPack, ImageMagickReadsAPictureAs320x240In16Greys) {
    if (!test::haveCommand("identify")) GTEST_SKIP() << "ImageMagick's identify is not installed";
    for (const char* name : {"VELMO2", "starWars", "wildOnesMINI"}) {
        // e.g. "x.bmp BMP3 320x240 320x240+0+0 4-bit sRGB 16c 38518B ...": the size, the depth and the
        // palette's 16 entries.
        const auto out = test::commandOutput("identify '" + fileOf(name).string() + "'");
        ASSERT_TRUE(out.has_value()) << name;
        // The blanks on both sides matter: they keep the canvas field "320x240+0+0" from matching
        // in place of the picture size.
        EXPECT_NE(out->find(" 320x240 "), std::string::npos) << *out;
        EXPECT_NE(out->find(" 4-bit "), std::string::npos) << *out;
        EXPECT_NE(out->find(" 16c "), std::string::npos) << *out;
    }
}

TEST_F(MediaToolPack, ImageMagickSeesTheSamePixelsAsTheToolsCanvas) {
    if (!test::haveCommand("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const TextRenderer text;
    for (const char* name : {"tokSelvens", "albunes", "lisGarbentMINI"}) {
        // Draws the picture afresh in memory, so the file is compared with the renderer's result
        // and not with another file.
        const IndexImage own = quantise(renderPicture(name, text));
        // The gray: format is bare pixel values without a header, one byte each at depth 8, hence
        // exactly 320 * 240 bytes.
        const auto grey = test::commandOutput("convert '" + fileOf(name).string() + "' -depth 8 gray:-");
        ASSERT_TRUE(grey.has_value()) << name;
        ASSERT_EQ(grey->size(), 320u * 240u) << name;
        int mismatches = 0;
        for (int y = 0; y < kScreenHeight; ++y)
            for (int x = 0; x < kScreenWidth; ++x) {
                // Without the unsigned cast, white (15 * 17 = 255) would come out as -1 where char
                // is signed.
                const int seen = static_cast<unsigned char>((*grey)[y * kScreenWidth + x]);
                // The counter moves only on a mismatch, and only the first five are printed; the
                // total is checked after the loops.
                if (seen != own.at(x, y) * 17 && mismatches++ < 5)
                    ADD_FAILURE() << name << " (" << x << ", " << y << "): ImageMagick " << seen << ", tool "
                                  << own.at(x, y) * 17;
            }
        EXPECT_EQ(mismatches, 0) << name;
    }
}

TEST_F(MediaToolPack, SongsAreTheFirmwaresSampleArrays) {
    // 10^(-1/20) is about 0.891, which puts the ceiling at 29203.
    const int ceiling = static_cast<int>(32767 * std::pow(10.0, -1.0 / 20));  // -1 dBFS
    for (const Expected& e : kFirmwareMedia) {
        if (std::string(e.kind) != "song") continue;
        // 400000 bytes are 200000 samples, or 100000 stereo frames with left and right
        // alternating.
        ASSERT_EQ(fs::file_size(fileOf(e.name)), 400000u) << e.name;
        const std::vector<std::int16_t> s = songSamples(e.name);
        int peak = 0;
        double energy = 0;
        for (std::int16_t v : s) {
            peak = std::max(peak, std::abs(int{v}));
            energy += double(v) * v;
        }
        EXPECT_LT(peak, ceiling) << e.name << " reaches -1 dBFS";
        // Mean power relative to full scale, in decibels; -30 corresponds to an RMS value of about
        // 1036.
        EXPECT_GT(10 * std::log10(energy / s.size() / (32768.0 * 32768.0)), -30) << e.name << " is nearly silent";
        // The edges fade, so a song cut off or looped does not click: its
        // first and last eight frames are within 0.3 % of full scale.
        for (std::size_t i = 0; i < 16; ++i) {
            EXPECT_LT(std::abs(int{s[i]}), 100) << e.name << " starts with a jump at sample " << i;
            EXPECT_LT(std::abs(int{s[s.size() - 1 - i]}), 100) << e.name << " ends with a jump";
        }
        // Both channels carry the music, not quite alike.
        double left = 0, right = 0, difference = 0;
        for (std::size_t i = 0; i < s.size(); i += 2) {
            left += double(s[i]) * s[i];
            right += double(s[i + 1]) * s[i + 1];
            difference += double(s[i] - s[i + 1]) * (s[i] - s[i + 1]);
        }
        // The weaker channel must have more than half the power of the stronger, whichever side
        // that is.
        EXPECT_GT(std::min(left, right) / std::max(left, right), 0.5) << e.name;
        // Identical channels give 0. If the right were the left at 0.9 of its level, the ratio
        // would be 0.01 / 1.81, about 0.0055, and just pass.
        EXPECT_GT(difference / (left + right), 0.005) << e.name << " is mono";
    }
}

TEST_F(MediaToolPack, TheFiveSongsAreDifferentMusic) {
    std::vector<std::vector<std::int16_t>> songs;
    for (const char* name : {"BlackAndYellow", "marchaImperial", "dunmarPerlakSummer", "vivirmivida", "wildones"})
        songs.push_back(songSamples(name));
    // Compares each pair once. The inner loop runs to the length of song a and indexes song b with
    // it, so the songs must be equally long.
    for (std::size_t a = 0; a < songs.size(); ++a)
        for (std::size_t b = a + 1; b < songs.size(); ++b) {
            double ab = 0, aa = 0, bb = 0;
            for (std::size_t i = 0; i < songs[a].size(); ++i) {
                ab += double(songs[a][i]) * songs[b][i];
                aa += double(songs[a][i]) * songs[a][i];
                bb += double(songs[b][i]) * songs[b][i];
            }
            // Normalised correlation: 1 for the same samples at any volume, near 0 for unrelated
            // ones. The absolute value also catches an inverted copy.
            EXPECT_LT(std::abs(ab) / std::sqrt(aa * bb), 0.3) << "songs " << a << " and " << b << " are alike";
        }
}

TEST_F(MediaToolPack, TwoRunsWriteTheSameBytes) {
    const fs::path again = folder_->path() / "again";
    writePack(again);
    std::size_t files = 0;
    for (const fs::directory_entry& item : fs::directory_iterator(packDir())) {
        ++files;
        const fs::path other = again / item.path().filename();
        ASSERT_TRUE(fs::exists(other)) << other;
        EXPECT_TRUE(test::readBytes(item.path()) == test::readBytes(other)) << item.path().filename() << " differs";
    }
    // 14 pictures, 5 songs and the manifest.
    EXPECT_EQ(files, 20u);
}

// ---- Writing into folders --------------------------------------------------

TEST(MediaToolPackFolder, ReplacesAnEarlierPackAndLeavesNoTemporaryFolders) {
    ScratchFolder scratch;
    const fs::path dir = scratch.path() / "media";
    // Works on a copy, since the default pack is shared. A plain fs::copy takes the files directly
    // inside the folder, which is enough for a flat pack.
    fs::copy(test::defaultPack(), dir);
    {
        // The temporary stream closes at the end of the statement, so the damage is on disk before
        // writePack runs.
        std::ofstream(dir / "VELMO2.bmp", std::ios::trunc) << "damaged";
    }
    writePack(dir);
    EXPECT_EQ(fs::file_size(dir / "VELMO2.bmp"), 38518u);
    // Lists the parent folder, where a temporary folder left beside the target would show.
    std::vector<std::string> beside;
    for (const fs::directory_entry& item : fs::directory_iterator(scratch.path()))
        beside.push_back(item.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"media"});
}

TEST(MediaToolPackFolder, RefusesAFolderHoldingOtherFilesAndTouchesNothing) {
    ScratchFolder scratch;
    const fs::path dir = scratch.path() / "documents";
    fs::create_directories(dir);
    std::ofstream(dir / "thesis.txt") << "precious";
    // The refusal must come before any change: the checks below want the file's text intact and
    // nothing added inside the folder or next to it.
    EXPECT_THROW(writePack(dir), PackError);
    EXPECT_EQ(test::readText(dir / "thesis.txt"), "precious");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& item : fs::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 1u);
    std::size_t besideEntries = 0;
    for ([[maybe_unused]] const auto& item : fs::directory_iterator(scratch.path())) ++besideEntries;
    EXPECT_EQ(besideEntries, 1u);
}

TEST(MediaToolPackFolder, FailsCleanlyWhereNoFolderCanBeMade) {
    ScratchFolder scratch;
    std::ofstream(scratch.path() / "plain-file") << "x";
    // Below a regular file nothing can be created, not even by root.
    EXPECT_THROW(writePack(scratch.path() / "plain-file" / "pack"), PackError);
    // Here the target itself is a regular file, which must be neither replaced nor altered.
    EXPECT_THROW(writePack(scratch.path() / "plain-file"), PackError);
    EXPECT_EQ(test::readText(scratch.path() / "plain-file"), "x");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& item : fs::directory_iterator(scratch.path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

// Points the second argument, the font folder, at a path that does not exist. The message has to
// name the font, and the scratch folder must stay empty, with neither a pack nor a half-written
// folder in it.
TEST(MediaToolPackFolder, AMissingFontFailsBeforeAnythingIsWritten) {
    ScratchFolder scratch;
    try {
        writePack(scratch.path() / "pack", scratch.path() / "no-fonts-here");
        FAIL() << "a pack was written without fonts";
    } catch (const PackError& e) {
        EXPECT_NE(std::string(e.what()).find("DejaVuSans"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

}  // namespace
}  // namespace vuzo::media
