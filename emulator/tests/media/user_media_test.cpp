/*
 * Tests the path from a user's picture or sound file to an entry of the media pack. Small PNG,
 * JPEG and sound files are written into a scratch folder, then converted and measured: pictures as
 * screen levels 0 to 15, songs as interleaved stereo samples at 15625 frames/s. Later tests drive
 * the whole tool through runMediaTool and compare the resulting folder, byte for byte, with the
 * default pack or with its state before the call. Helpers that use ASSERT stop only themselves
 * when they fail, so the calling test runs on.
 */
#include "user_media.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bmp4.h"
#include "media/media_test_support.h"
#include "media_roles.h"
#include "pack.h"
#include "tool_cli.h"

namespace vuzo::media {
namespace {

namespace fs = std::filesystem;
using test::ScratchFolder;

struct Rgba {
    std::uint8_t r, g, b, a;
};
using PixelFn = std::function<Rgba(int x, int y)>;

void writePng(const fs::path& file, int w, int h, const PixelFn& pixel) {
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgba p = pixel(x, y);
            rgba.insert(rgba.end(), {p.r, p.g, p.b, p.a});
        }
    // The simplified libpng API wants a zeroed struct with its version set before use. The row
    // stride of 0 below stands for tightly packed rows, which is how rgba was filled.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&image, file.c_str(), 0, rgba.data(), 0, nullptr)) << image.message;
}

void writeJpeg(const fs::path& file, int w, int h, const std::function<std::uint8_t(int, int)>& grey) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it. The standard one ends the process on a fatal error, so a failure here does not
    // come back as a test failure.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = w;
    info.image_height = h;
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    // jpeg_set_defaults picks its settings from in_color_space, so the colour space must be set
    // before it and the quality after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(w);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) row[x] = grey(x, y);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(out);
}

// `sample(frame, channel)` in -1..1.
void writeSound(const fs::path& file, int format, int rate, int channels, long frames,
                const std::function<double(long, int)>& sample) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
    // Samples are interleaved, frame by frame: with two channels, frame 3 of channel 1 is at 3 * 2
    // + 1 = 7.
    std::vector<float> data(static_cast<std::size_t>(frames) * channels);
    for (long f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) data[f * channels + c] = static_cast<float>(sample(f, c));
    ASSERT_EQ(sf_writef_float(out, data.data(), frames), frames);
    sf_close(out);
}

std::function<double(long, int)> tone(double hz, int rate, double amplitude = 0.5) {
    // The channel number is ignored, so each channel gets the same tone. Capturing by value lets
    // the returned function outlive this call.
    return [=](long f, int) { return amplitude * std::sin(2 * std::numbers::pi * hz * f / rate); };
}

constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

double bandMean(const IndexImage& image, int x0, int x1, int y0, int y1) {
    // Ranges are half-open and must not be empty, as the sum is divided by their area. The result
    // is in levels, not greys; multiply by 17 to compare it with a grey.
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) sum += image.at(x, y);
    return sum / ((x1 - x0) * (y1 - y0));
}

// Zero crossings of one channel over frames [from, to).
int crossings(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to, int channel) {
    int count = 0;
    // Only the sign is compared and zero counts as positive, so digital silence gives no
    // crossings. A pure tone gives two per cycle.
    for (std::size_t f = from + 1; f < to; ++f)
        if ((samples[2 * (f - 1) + channel] < 0) != (samples[2 * f + channel] < 0)) ++count;
    return count;
}

double rms(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to, int channel) {
    double sum = 0;
    // from and to count frames, not samples. The square is taken in double, and the mean is over
    // the frames of the one channel, so a sine of peak P gives P / sqrt(2).
    for (std::size_t f = from; f < to; ++f) sum += double(samples[2 * f + channel]) * samples[2 * f + channel];
    return std::sqrt(sum / (to - from));
}

std::uint32_t little(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    // Lowest byte first, for up to four bytes: 0x40 then 0x01 gives 64 + 256 = 320. The cast
    // before the shift keeps a high fourth byte out of the sign bit of an int.
    for (int i = 0; i < bytes; ++i) v |= std::uint32_t(b[at + i]) << (8 * i);
    return v;
}

TEST(MediaToolUserMedia, PictureIsAPlayerBmpWithAnOrderedGreyRamp) {
    ScratchFolder scratch;
    const fs::path png = scratch.path() / "ramp.png";
    // A 400x300 ramp (shrunk to 320x240), black on the left to white on the right.
    writePng(png, 400, 300, [](int x, int) {
        // Integer arithmetic that hits both ends exactly: column 0 gives 0 and column 399 gives
        // 255.
        const auto g = static_cast<std::uint8_t>(x * 255 / 399);
        return Rgba{g, g, g, 255};
    });
    const std::vector<std::uint8_t> bmp = convertPicture(png);
    ASSERT_EQ(bmp.size(), kBmp4FileSize);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    // The offsets are those of the standard BMP header: file size at 2, start of the pixels at 10,
    // width at 18, height at 22 and bits per pixel at 28. A positive height means that rows are
    // stored from the bottom up.
    EXPECT_EQ(little(bmp, 2, 4), kBmp4FileSize);
    EXPECT_EQ(little(bmp, 10, 4), kBmp4HeaderSize);
    EXPECT_EQ(little(bmp, 18, 4), 320u);
    EXPECT_EQ(little(bmp, 22, 4), 240u);
    EXPECT_EQ(little(bmp, 28, 2), 4u);

    const IndexImage image = fitPicture(readGreyImage(png));
    double previous = -1;
    // Sixteen bands of 20 columns, about one level each. Dither mixes levels inside a band, so the
    // means are compared and not single pixels; they must rise strictly from left to right.
    for (int band = 0; band < 16; ++band) {
        const double mean = bandMean(image, band * 20, band * 20 + 20, 0, 240);
        EXPECT_GT(mean, previous) << "band " << band;
        previous = mean;
    }
    // Four screen columns cover five source columns of grey 0 to 2, well under half a level, so
    // the ramp must still reach both ends of the range after shrinking.
    EXPECT_LT(bandMean(image, 0, 4, 0, 240), 0.5);
    EXPECT_GT(bandMean(image, 316, 320, 0, 240), 14.5);
}

TEST(MediaToolUserMedia, PictureKeepsItsAspectRatioLetterboxedOnBlack) {
    struct Case {
        const char* file;
        int w, h;
        int x0, y0, x1, y1;  // where the picture lands
    };
    // The scale is the smaller of 320 / w and 240 / h, and the rest is split evenly. For 640x240
    // it is 0.5, giving 320x120 with (240 - 120) / 2 = 60 rows above; for 60x120 it is 2, giving
    // 120x240 with 100 columns on the left.
    const Case cases[] = {
        {"wide.jpg", 640, 240, 0, 60, 320, 180},     // shrunk: bars above and below
        {"tall.png", 60, 120, 100, 0, 220, 240},     // enlarged: bars left and right
        {"small.jpg", 32, 24, 0, 0, 320, 240},       // enlarged to fill exactly
    };
    ScratchFolder scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = scratch.path() / c.file;
        if (fs::path(c.file).extension() == ".png")
            writePng(file, c.w, c.h, [](int, int) { return Rgba{255, 255, 255, 255}; });
        else
            writeJpeg(file, c.w, c.h, [](int, int) { return std::uint8_t{255}; });
        const IndexImage image = fitPicture(readGreyImage(file));
        // Mismatches are counted so that a shifted picture gives one failure and not thousands.
        // The match is exact up to the border: scaling may not blend white into the black bars.
        int wrong = 0;
        for (int y = 0; y < kScreenHeight; ++y)
            for (int x = 0; x < kScreenWidth; ++x) {
                const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                if (image.at(x, y) != (inside ? 15 : 0)) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(MediaToolUserMedia, PictureGreyIsRec601LumaWithAlphaOnWhite) {
    ScratchFolder scratch;
    struct Case {
        const char* what;
        Rgba pixel;
        double grey;
    };
    // Alpha is blended over white before the grey is taken: black at alpha 128 leaves 255 - 128 =
    // 127, and fully transparent black becomes white.
    const Case cases[] = {
        {"red", {255, 0, 0, 255}, 0.299 * 255},
        {"green", {0, 255, 0, 255}, 0.587 * 255},
        {"blue", {0, 0, 255, 255}, 0.114 * 255},
        {"transparent black", {0, 0, 0, 0}, 255},
        {"half-transparent black", {0, 0, 0, 128}, 255 * (1 - 128 / 255.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = scratch.path() / "colour.png";
        // The picture has the size of the screen, so no scaling or bars disturb the mean. Each
        // case overwrites the same file.
        writePng(file, 320, 240, [&](int, int) { return c.pixel; });
        const GreyImage grey = readGreyImage(file);
        EXPECT_NEAR(grey.grey[0], c.grey, 1.0);
        // The dither keeps the mean level.
        EXPECT_NEAR(bandMean(fitPicture(grey), 0, 320, 0, 240), c.grey / 17.0, 0.05);
    }
}

TEST(MediaToolUserMedia, SongKeepsItsPitchFromEveryFormat) {
    struct Case {
        const char* file;
        int format, rate, channels;
    };
    const Case cases[] = {
        {"tone.wav", kWav16, 44100, 1},
        {"tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2},
        {"tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 1},
        {"tone-8k.wav", kWav16, 8000, 1},
    };
    ScratchFolder scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = scratch.path() / c.file;
        // Two seconds of tone at the file's own rate, so the window measured below, from 0.5 s to
        // 1.5 s, lies clear of both ends of the sound.
        writeSound(file, c.format, c.rate, c.channels, c.rate * 2, tone(440, c.rate));
        const std::vector<std::int16_t> song = convertSongSamples(file);
        ASSERT_EQ(song.size(), kSongFrames * 2);
        // One second in the middle of the tone: 880 crossings at 440 Hz.
        EXPECT_NEAR(crossings(song, 7812, 7812 + 15625, 0), 880, 3);
        // A mono file must fill the right channel as well as the left.
        EXPECT_NEAR(crossings(song, 7812, 7812 + 15625, 1), 880, 3);
        // Half amplitude peaks at 16384, which is an rms of about 11585. The tolerance of about
        // 819 would catch a song scaled up to full level.
        EXPECT_NEAR(rms(song, 7812, 7812 + 15625, 0), 0.5 * 32768 / std::sqrt(2.0), 0.5 * 32768 * 0.05);
        // The file form must be just these samples passed through encodeSongFile, so the checks on
        // samples hold for the pack's song files too.
        EXPECT_EQ(convertSong(file), encodeSongFile(song));
    }
}

TEST(MediaToolUserMedia, SongAboveTheNewNyquistLimitIsFilteredOut) {
    ScratchFolder scratch;
    // 10 kHz cannot exist at 15625 frames/s: it must go, not fold back to 5625 Hz.
    const fs::path file = scratch.path() / "high.wav";
    writeSound(file, kWav16, 44100, 1, 44100, tone(10000, 44100, 0.8));
    const std::vector<std::int16_t> song = convertSongSamples(file);
    // The tone's own rms would be about 18500 and the limit is 262, under 1.5% of it. The measured
    // frames stay away from the abrupt start and stop of the tone, whose energy spreads to
    // frequencies that do pass the filter.
    EXPECT_LT(rms(song, 2000, 13000, 0), 0.8 * 32768 * 0.01);
}

TEST(MediaToolUserMedia, ShortSongIsPaddedWithExactSilence) {
    ScratchFolder scratch;
    const fs::path file = scratch.path() / "short.wav";
    writeSound(file, kWav16, 44100, 1, 44100, tone(440, 44100));  // 1 s
    const std::vector<std::int16_t> song = convertSongSamples(file);
    ASSERT_EQ(song.size(), kSongFrames * 2);
    EXPECT_GT(rms(song, 15000, 15500, 0), 5000);  // the tone runs to its end...
    std::size_t nonZero = 0;
    // One second is 15625 frames; starting at 15700 leaves 75 frames for the resampler's filter to
    // ring out. After that the samples must be exactly 0, not merely quiet.
    for (std::size_t i = 2 * 15700; i < song.size(); ++i) nonZero += song[i] != 0;
    EXPECT_EQ(nonZero, 0u);  // ...then nothing but zeros
}

TEST(MediaToolUserMedia, LongSongIsCutWithAFadeAndChannelsKept) {
    ScratchFolder scratch;
    const fs::path file = scratch.path() / "long.flac";
    // 10 s, longer than the song's 6.4 s: the left louder than the right.
    writeSound(file, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, 480000,
               [](long f, int c) { return (c == 0 ? 0.8 : 0.2) * std::sin(2 * std::numbers::pi * 440 * f / 48000); });
    const std::vector<std::int16_t> song = convertSongSamples(file);
    ASSERT_EQ(song.size(), kSongFrames * 2);
    // Frames 50000 to 60000 are 3.2 s to 3.84 s, well before the fade. The ratio 0.8 / 0.2 = 4
    // shows that the channels are neither swapped, mixed nor levelled separately.
    const double left = rms(song, 50000, 60000, 0), right = rms(song, 50000, 60000, 1);
    EXPECT_NEAR(left / right, 4.0, 0.1);
    // Full level until the fade, then falling to silence at the last frame.
    const std::size_t fade = static_cast<std::size_t>(kCutFadeSeconds * kSampleRate);
    EXPECT_NEAR(rms(song, kSongFrames - fade - 400, kSongFrames - fade, 0), left, left * 0.05);
    // These 80 frames hold a little over two cycles of 440 Hz, enough for a steady rms. A straight
    // fade would be at one half here; the bounds of 0.3 and 0.7 reject a hard cut and a fade that
    // comes much too early or too late.
    const double middle = rms(song, kSongFrames - fade / 2 - 40, kSongFrames - fade / 2 + 40, 0);
    EXPECT_LT(middle, left * 0.7);
    EXPECT_GT(middle, left * 0.3);
    EXPECT_LT(rms(song, kSongFrames - 40, kSongFrames, 0), left * 0.05);
    // The last two samples are the left and right of the final frame.
    EXPECT_EQ(song[2 * kSongFrames - 2], 0);
    EXPECT_EQ(song[2 * kSongFrames - 1], 0);
}

TEST(MediaToolUserMedia, SongChannelsAreMixedAndFullScaleNeverWraps) {
    ScratchFolder scratch;
    // Four channels: the even ones go left, the odd ones right.
    const fs::path quad = scratch.path() / "quad.wav";
    // The file already has the song's rate of 15625, so the result depends on the mixing alone.
    // Averaging gives 0.6 on the left and (0.2 + 0) / 2 = 0.1 on the right, a ratio of 6; a plain
    // sum would put 1.2 on the left, above full scale.
    writeSound(quad, kWav16, 15625, 4, 15625, [](long f, int c) {
        const double s = std::sin(2 * std::numbers::pi * 440 * f / 15625);
        return c == 0 || c == 2 ? 0.6 * s : c == 1 ? 0.2 * s : 0.0;
    });
    const std::vector<std::int16_t> mixed = convertSongSamples(quad);
    EXPECT_NEAR(rms(mixed, 1000, 14000, 0) / rms(mixed, 1000, 14000, 1), 6.0, 0.2);

    // A full-scale square rings above full scale through the resampler's
    // filter: those peaks must not wrap round to the other sign.
    const fs::path square = scratch.path() / "square.wav";
    // Float samples hold the full scale of 1.0 exactly. The sign flips after each 100 input
    // frames.
    writeSound(square, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, 44100,
               [](long f, int) { return (f / 100) % 2 ? -1.0 : 1.0; });
    const std::vector<std::int16_t> song = convertSongSamples(square);
    int wrongSign = 0, peak = 0;
    for (std::size_t f = 100; f < 15000; ++f) {
        // The expected sign is read off the input's clock. Output frame 200 lies at input frame
        // 564.48, in half cycle 5, which is odd and therefore low.
        const double at = f * 44100.0 / 15625.0;  // in input frames
        const double phase = std::fmod(at, 100.0);
        peak = std::max(peak, std::abs(int(song[2 * f])));
        // 8 input frames are about 3 output frames on each side of an edge, where the filtered
        // wave is passing through zero and its sign says nothing about wrapping.
        if (phase < 8 || phase > 92) continue;  // the edge itself
        const bool high = static_cast<long>(at / 100) % 2 == 0;
        if ((song[2 * f] > 0) != high) ++wrongSign;
    }
    EXPECT_EQ(wrongSign, 0);
    // Without this, a converter that avoided wrapping by turning the song far down would pass.
    EXPECT_GT(peak, 30000);
}

std::map<std::string, std::vector<std::uint8_t>> folderBytes(const fs::path& dir) {
    // Keyed by name, so two folders compare equal whatever order the file system lists them in.
    std::map<std::string, std::vector<std::uint8_t>> out;
    for (const auto& item : fs::directory_iterator(dir)) out[item.path().filename().string()] = test::readBytes(item);
    return out;
}

std::vector<std::string> folderNames(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(dir)) names.push_back(item.path().filename().string());
    // The order of directory_iterator is unspecified, so the names are sorted before lists are
    // compared. Only names are taken, since the folder listed may hold subfolders such as the
    // pack.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(MediaToolUserMedia, UserFilesTakeTheirEntriesAndTheRestKeepDefaults) {
    ScratchFolder scratch;
    const fs::path png = scratch.path() / "me.png", wav = scratch.path() / "tune.wav";
    // The largest values, 99 * 2 = 198 and 79 * 3 = 237, fit a byte, so neither gradient wraps.
    writePng(png, 100, 80, [](int x, int y) { return Rgba{std::uint8_t(x * 2), std::uint8_t(y * 3), 90, 255}; });
    writeSound(wav, kWav16, 44100, 1, 44100, tone(440, 44100));
    const fs::path& defaults = test::defaultPack();
    const fs::path mine = scratch.path() / "mine";
    std::ostringstream out, err;
    // A picture by what it is, a song by the firmware's name.
    ASSERT_EQ(runMediaTool({mine.string(), "--picture", "Splash=" + png.string(), "--song",
                            "BlackAndYellow=" + wav.string()},
                           out, err),
              0)
        << err.str();
    // The report gives the role name first and the firmware's name in brackets, whichever of the
    // two was typed. 17 is the 19 entries less the two replaced.
    EXPECT_EQ(out.str(), "vuzo-media: wrote the pack in " + mine.string() + ": splash (VELMO2) from " + png.string() +
                             ", song1 (BlackAndYellow) from " + wav.string() + "; the other 17 entries are the defaults\n");
    EXPECT_EQ(err.str(), "");

    std::istringstream manifest(test::readText(mine / kManifestName));
    std::map<std::string, std::string> lines;
    std::string line;
    int entries = 0;
    while (std::getline(manifest, line)) {
        // Blank lines and lines starting with # are not entries. The others split at white space
        // into kind, name, address and file.
        if (line.empty() || line[0] == '#') continue;
        ++entries;
        std::istringstream fields(line);
        std::string kind, name, address, file;
        fields >> kind >> name >> address >> file;
        lines[name] = kind + " " + address + " " + file;
    }
    EXPECT_EQ(entries, 19);
    // A replaced entry keeps its address and file name in the manifest; only the content of the
    // file differs.
    EXPECT_EQ(lines["VELMO2"], "image 0x0c080000 VELMO2.bmp");
    EXPECT_EQ(lines["BlackAndYellow"], "song 0x0c160000 BlackAndYellow.pcm");
    EXPECT_EQ(test::readBytes(mine / "VELMO2.bmp"), convertPicture(png));
    EXPECT_EQ(test::readBytes(mine / "BlackAndYellow.pcm"), convertSong(wav));

    const auto given = folderBytes(mine), standard = folderBytes(defaults);
    // Equal counts, together with at(), which throws for an absent name, show that the pack has
    // the same files as the default one, with none extra.
    ASSERT_EQ(given.size(), standard.size());
    for (const auto& [name, bytes] : standard) {
        if (name == "VELMO2.bmp" || name == "BlackAndYellow.pcm") {
            // Also guards the test itself: if the user's file converted to the default bytes, a
            // tool that ignored the option would go unnoticed.
            EXPECT_NE(given.at(name), bytes) << name;
        } else {
            EXPECT_EQ(given.at(name), bytes) << name;
        }
    }
}

TEST(MediaToolUserMedia, BadInputIsNamedAndLeavesThePackUntouched) {
    ScratchFolder scratch;
    const fs::path dir = scratch.path();
    // The width of 64 keeps x * 4 at 252 or less.
    writePng(dir / "ok.png", 64, 48, [](int x, int) { return Rgba{std::uint8_t(x * 4), 0, 0, 255}; });
    writePng(dir / "tiny.png", 8, 8, [](int, int) { return Rgba{0, 0, 0, 255}; });
    writeSound(dir / "ok.wav", kWav16, 44100, 1, 44100, tone(440, 44100));
    writeSound(dir / "blip.wav", kWav16, 44100, 1, 2205, tone(440, 44100));  // 0.05 s
    writeSound(dir / "silent.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 44100,
               [](long, int) { return 0.0; });
    std::ofstream(dir / "notes.txt") << "not a picture, not a sound\n";
    {
        const auto png = test::readBytes(dir / "ok.png");
        // The first 60 bytes still hold the 8-byte PNG signature, so the file is recognised as a
        // PNG and fails only while it is decoded. That is a different path from notes.txt, which
        // is no picture at all.
        std::ofstream(dir / "cut.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), 60);
    }
    const auto p = [&](const char* name) { return (dir / name).string(); };

    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> message;  // each part must be in the message
    };
    // Names are sorted out before a wrong one can be used: a name of the other kind is answered
    // with what it really is, and a near miss with a suggestion. BlackAndYellow is a song and
    // blackAndYellow a picture, so case matters here. Giving photo4 and blackAndYellow counts as
    // twice because both lead to the same entry.
    const std::vector<Case> cases = {
        {{"--picture", "VELMO2=" + p("missing.png")}, {"VELMO2", p("missing.png"), "cannot open"}},
        {{"--picture", "VELMO2=" + p("notes.txt")}, {"VELMO2", p("notes.txt"), "not a PNG or JPEG"}},
        {{"--picture", "albunes=" + p("cut.png")}, {"albunes", p("cut.png"), "PNG"}},
        {{"--picture", "starWars=" + p("tiny.png")}, {"starWars", p("tiny.png"), "8x8", "too small"}},
        {{"--song", "wildones=" + p("notes.txt")}, {"wildones", p("notes.txt"), "not a sound file"}},
        {{"--song", "wildones=" + p("missing.wav")}, {"wildones", p("missing.wav"), "cannot open"}},
        {{"--song", "wildones=" + p("blip.wav")}, {"wildones", p("blip.wav"), "too short"}},
        {{"--song", "vivirmivida=" + p("silent.flac")}, {"vivirmivida", p("silent.flac"), "silent"}},
        {{"--picture", "NOPE=" + p("ok.png")}, {"NOPE", p("ok.png"), "no picture is called", "--list names them all"}},
        {{"--song", "VELMO2=" + p("ok.wav")}, {"VELMO2", p("ok.wav"), "no song is called", "is the picture splash"}},
        {{"--picture", "phot1=" + p("ok.png")}, {"no picture is called 'phot1'; did you mean photo1?"}},
        {{"--picture", "BlackAndYellow=" + p("ok.png")},
         {"(BlackAndYellow is the song song1); did you mean blackAndYellow?"}},
        {{"--song", "sogn3=" + p("ok.wav")}, {"no song is called 'sogn3'; did you mean song3?"}},
        {{"--picture", "photo4=" + p("ok.png"), "--picture", "blackAndYellow=" + p("ok.png")},
         {"blackAndYellow (photo4) is given twice"}},
        // A good file first changes nothing either when a later one is bad.
        {{"--picture", "VELMO2=" + p("ok.png"), "--song", "wildones=" + p("blip.wav")}, {"wildones", p("blip.wav")}},
        {{"--picture", "VELMO2=" + p("ok.png"), "--picture", "VELMO2=" + p("ok.png")}, {"VELMO2", "twice"}},
    };

    const fs::path pack = dir / "pack";
    // The pack is copied because the default one is shared by the tests. The snapshots come after
    // all inputs and the copy are in place, so any later difference stems from the tool.
    fs::copy(test::defaultPack(), pack);
    const auto before = folderBytes(pack);
    const auto namesBefore = folderNames(dir);
    for (const Case& c : cases) {
        std::vector<std::string> args{pack.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(c.options.back());
        std::ostringstream out, err;
        EXPECT_EQ(runMediaTool(args, out, err), 2);  // a bad input file
        const std::string message = err.str();
        // Exactly one newline, so no usage text follows: a bad input file is told apart from a
        // malformed command line, though both return 2.
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;  // one line
        for (const std::string& part : c.message) EXPECT_NE(message.find(part), std::string::npos) << message;
        EXPECT_EQ(folderBytes(pack), before);
        EXPECT_EQ(folderNames(dir), namesBefore);  // no half-made pack beside it
    }
    // A fresh folder is not even created.
    std::ostringstream out, err;
    EXPECT_EQ(runMediaTool({(dir / "fresh").string(), "--song", "wildones=" + p("silent.flac")}, out, err), 2);
    EXPECT_FALSE(fs::exists(dir / "fresh"));
}

TEST(MediaToolUserMedia, MalformedOptionsAreUsageErrors) {
    ScratchFolder scratch;
    // The cases are a missing value, a value without =, an empty name, an empty path, no output
    // folder, an unknown option, and --list with a folder before or after it. x.wav is not created
    // by the test; the malformed ones must get a usage error and not a complaint about the file.
    const std::vector<std::vector<std::string>> cases = {
        {(scratch.path() / "a").string(), "--picture"},
        {(scratch.path() / "a").string(), "--picture", "VELMO2"},
        {(scratch.path() / "a").string(), "--song", "=x.wav"},
        {(scratch.path() / "a").string(), "--song", "wildones="},
        {"--song", "wildones=x.wav"},
        {(scratch.path() / "a").string(), "--colour", "x"},
        {"--list", (scratch.path() / "a").string()},
        {(scratch.path() / "a").string(), "--list"},
    };
    for (const auto& args : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(runMediaTool(args, out, err), 2) << args.back();
        // Since the return value is 2 for bad input files as well, the usage text is what
        // identifies this kind of error.
        EXPECT_NE(err.str().find("usage: vuzo-media OUTDIR"), std::string::npos);
        if (std::find(args.begin(), args.end(), "--list") != args.end()) {
            EXPECT_NE(err.str().find("--list takes no argument"), std::string::npos) << err.str();
        }
        EXPECT_FALSE(fs::exists(scratch.path() / "a"));
    }
}

TEST(MediaRoles, EachEntryHasARoleNameAndEitherNameFindsIt) {
    struct Case {
        const char* name;
        const char* entry;  // null: neither kind of name
    };
    // Role names match in any case, as PHOTO4 shows. The firmware's names must match exactly
    // because two of them differ in case alone, so blackandyellow finds neither. Numbers outside a
    // role's range, such as song0 and photo5, and the empty name find nothing.
    const Case cases[] = {
        {"splash", "VELMO2"},          {"menu", "velmoPrincipal"},     {"menu1", "playMusic"},
        {"menu2", "albunes"},          {"menu3", "verFotos"},          {"photo1", "tokSelvens"},
        {"PHOTO4", "blackAndYellow"},  {"cover1", "blackAndYellowMini"}, {"cover5", "wildOnesMINI"},
        {"song1", "BlackAndYellow"},   {"song5", "wildones"},          {"BlackAndYellow", "BlackAndYellow"},
        {"blackAndYellow", "blackAndYellow"}, {"blackandyellow", nullptr}, {"photo5", nullptr},
        {"song0", nullptr},            {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MediaEntry* entry = entryNamed(c.name);
        if (c.entry == nullptr) {
            EXPECT_EQ(entry, nullptr);
        } else {
            // ASSERT rather than EXPECT, so that a null entry ends the test before it is
            // dereferenced.
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->name, c.entry);
        }
    }
    // Every entry has a role name of its own.
    std::set<std::string> roles;
    // insert reports false for a name already in the set, which exposes two entries that share a
    // role.
    for (const MediaEntry& entry : kMediaMap) EXPECT_TRUE(roles.insert(roleNameOf(entry.name)).second) << entry.name;
    // A single entry without a role would pass the loop above, as its empty name is unique.
    EXPECT_EQ(roles.count(""), 0u);
    // Names too far from the request are left out, so the result can be empty.
    EXPECT_EQ(nearestNames("zzzzzzzzzz", MediaKind::Image), std::vector<std::string>{});
    // cover5 is just as near, one letter away, but the list stops at three.
    EXPECT_EQ(nearestNames("cover", MediaKind::Image),
              (std::vector<std::string>{"cover1", "cover2", "cover3"}));
}

}  // namespace
}  // namespace vuzo::media
