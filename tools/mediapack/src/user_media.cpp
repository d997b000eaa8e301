/*
 * Converts user files into the bytes of pack entries. Pictures are identified by their leading
 * bytes, decoded to 8-bit grey, scaled and centred on the screen canvas, then dithered and
 * encoded; sounds are read in chunks, mixed to stereo, resampled and brought to the fixed song
 * length. Limits on size, channels and rate are tested before the buffers that depend on them are
 * allocated. Helpers throw UserMediaError with the bare reason, and convertUserMedia, which
 * resolves names and runs the requests in order, adds the entry name and file.
 */
#include "user_media.h"

#include <jpeglib.h>
#include <png.h>
#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <memory>

#include "bmp4.h"
#include "core/input_file.h"
#include "media_roles.h"
#include "pack.h"

namespace vuzo::media {

namespace fs = std::filesystem;

namespace {

std::uint8_t luma(double r, double g, double b, double alpha) {
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    // Composited on white: a transparent pixel is paper, not ink.
    return static_cast<std::uint8_t>(std::lround(std::clamp(y * alpha + 255.0 * (1.0 - alpha), 0.0, 255.0)));
}

// Far more than any picture or sound worth putting on the player; the
// limits keep a special or runaway file from being read at all.
constexpr std::uint64_t kMaxPictureFileBytes = 256 * kMebibyte;
constexpr std::uint64_t kMaxSoundFileBytes = 2048 * kMebibyte;

// Why `file` cannot be taken, in the words that follow its name.
std::string fileProblem(const InputFile& file) {
    // Only a failed open needs the extra words; the other reasons already read as a complete
    // phrase.
    return file.problem() == InputFile::Problem::CannotOpen ? "cannot open it (" + file.why() + ")" : file.why();
}

// Decided from the header, before a pixel is decoded: the decoded picture
// is what a lying header would make huge.
std::string pictureSizeProblem(std::uint64_t width, std::uint64_t height) {
    // The 64-bit parameters keep the product of two 32-bit header fields from wrapping. 8000x5000
    // is exactly 40000000 and passes; 8000x5001 is refused. An empty string means the size is
    // accepted.
    if (width * height <= kMaxPicturePixels) return {};
    return "too large (" + std::to_string(width) + "x" + std::to_string(height) + "; at most " +
           std::to_string(kMaxPicturePixels) + " pixels)";
}

// Uses libpng's simplified API in two steps: the begin call reads the header, which allows the
// size test, and the finish call decodes all the pixels.
GreyImage readPng(const std::vector<std::uint8_t>& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        throw UserMediaError(std::string("not a readable PNG (") + image.message + ")");
    // Asking for RGBA makes libpng expand palette, grey and 16-bit files to four 8-bit samples per
    // pixel, which the fixed stride of 4 below relies on.
    image.format = PNG_FORMAT_RGBA;
    if (const std::string tooLarge = pictureSizeProblem(image.width, image.height); !tooLarge.empty()) {
        // The finish call would release libpng's state, but this path never reaches it, so the
        // state is freed here before throwing.
        png_image_free(&image);
        throw UserMediaError(tooLarge);
    }
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
        throw UserMediaError(std::string("a damaged PNG (") + image.message + ")");
    GreyImage out{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    out.grey.resize(static_cast<std::size_t>(out.width) * out.height);
    for (std::size_t i = 0; i < out.grey.size(); ++i)
        out.grey[i] = luma(rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], rgba[4 * i + 3] / 255.0);
    return out;
}

// The manager must stay the first member: libjpeg hands back a pointer to it, and jpegFail casts
// that pointer to the whole struct.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool tooLarge;
};

// libjpeg requires its error_exit hook not to return. The text is saved first, since the jump
// leaves the failing call for good, and decodeJpeg then resumes at its setjmp.
void jpegFail(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    info->err->format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// libjpeg only warns of corrupt data and premature ends, and goes on with
// grey blocks in their place: such a picture is damaged, not a picture.
void jpegMessage(j_common_ptr info, int level) {
    if (level < 0) jpegFail(info);
}

// Kept free of C++ objects with destructors between setjmp and longjmp.
bool decodeJpeg(const std::vector<std::uint8_t>& bytes, GreyImage& out, JpegErrors& errors) {
    // Zeroed so that the failure path can call jpeg_destroy_decompress even if the create call
    // itself fails.
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFail;
    errors.manager.emit_message = jpegMessage;
    // Replaces the default hook, which prints to stderr; the text reaches the user through the
    // exception instead.
    errors.manager.output_message = [](j_common_ptr) {};
    // Returns 0 on the first pass and 1 after a jump from jpegFail. It has to be armed before the
    // first libjpeg call that can fail, or the jump would have no valid target.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    if (const std::string tooLarge = pictureSizeProblem(info.image_width, info.image_height); !tooLarge.empty()) {
        std::snprintf(errors.message, sizeof errors.message, "%s", tooLarge.c_str());
        // Lets readJpeg report this text as it stands, without calling the file damaged.
        errors.tooLarge = true;
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Grey and colour both come out as grey; CMYK is rare enough to refuse.
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        std::snprintf(errors.message, sizeof errors.message, "CMYK JPEGs are not supported");
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Takes effect only between reading the header and starting decompression. It also gives one
    // byte per pixel, which the row arithmetic below assumes.
    info.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&info);
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    out.grey.resize(static_cast<std::size_t>(out.width) * out.height);
    // libjpeg advances output_scanline itself with each row it delivers, so the row pointer is
    // worked out afresh from it and each row is decoded straight into its place.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.grey.data() + static_cast<std::size_t>(info.output_scanline) * out.width;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

GreyImage readJpeg(const std::vector<std::uint8_t>& bytes) {
    GreyImage out;
    JpegErrors errors{};
    if (!decodeJpeg(bytes, out, errors))
        throw UserMediaError(errors.tooLarge ? std::string(errors.message)
                                             : std::string("a damaged JPEG (") + errors.message + ")");
    // libjpeg's grey output is the YCbCr Y channel: Rec. 601 luma already.
    return out;
}

// Weights of the source samples behind each of `outSize` samples scaled by
// `scale`: box (area) coverage when shrinking, a tent (bilinear) when enlarging.
struct Taps {
    // Index of the first source sample for each output sample; its weights apply to that sample
    // and the ones that follow it.
    std::vector<int> first;
    std::vector<std::vector<double>> weights;
};

// Works on one axis, so fitPicture calls it once for the width and once for the height. Both sizes
// must be at least 1. The indices it produces stay within 0 to inSize - 1, and callers read the
// source without further checks.
Taps resampleTaps(int inSize, int outSize) {
    const double scale = static_cast<double>(outSize) / inSize;
    Taps taps;
    for (int o = 0; o < outSize; ++o) {
        std::vector<double> w;
        int first;
        // Each output sample covers the source span from a to b, and a source sample weighs as
        // much as it overlaps that span. Going from 5 to 2, the first span is 0 to 2.5: overlaps
        // 1, 1 and 0.5 become weights 0.4, 0.4 and 0.2.
        if (scale < 1.0) {
            const double a = o / scale, b = (o + 1) / scale;
            first = static_cast<int>(std::floor(a));
            const int last = std::min(inSize - 1, static_cast<int>(std::ceil(b)) - 1);
            for (int i = first; i <= last; ++i) w.push_back(std::min<double>(b, i + 1) - std::max<double>(a, i));
        } else {
            // Maps the centre of the output sample to source coordinates, held inside the edge
            // samples. Going from 2 to 4, the centres are 0, 0.25, 0.75 and 1, so the second
            // output is 0.75 of the first source sample and 0.25 of the second.
            const double centre = std::clamp((o + 0.5) / scale - 0.5, 0.0, inSize - 1.0);
            first = std::min(static_cast<int>(std::floor(centre)), inSize - 1);
            const double t = centre - first;
            w.push_back(1.0 - t);
            // At the last source sample there is no right neighbour to read; the clamp has made t
            // zero there, so nothing is lost.
            if (first + 1 < inSize) w.push_back(t);
        }
        // Dividing by the total makes the weights sum to 1, so an area of flat grey keeps its
        // level at any scale.
        double total = 0;
        for (double v : w) total += v;
        for (double& v : w) v /= total;
        taps.first.push_back(first);
        taps.weights.push_back(std::move(w));
    }
    return taps;
}

std::string describe(const UserMediaRequest& request) {
    return printable(std::string(request.kind == MediaKind::Image ? "picture " : "song ") + request.name + " (" +
                     request.file.string() + ")");
}

}  // namespace

GreyImage readGreyImage(const fs::path& file) {
    InputFile input(file.string(), kMaxPictureFileBytes);
    std::vector<std::uint8_t> bytes;
    if (!input.readAll(bytes)) throw UserMediaError(fileProblem(input));
    GreyImage image;
    // The full eight-byte PNG signature is compared, while a JPEG is recognised by its
    // start-of-image marker and the 0xFF that opens the next one. The size tests come first so
    // that a tiny or empty file is not read past its end.
    static constexpr unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() >= 8 && std::equal(kPng, kPng + 8, bytes.begin()))
        image = readPng(bytes);
    else if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        image = readJpeg(bytes);
    else
        throw UserMediaError("not a PNG or JPEG picture");
    if (image.width < kMinPictureSide || image.height < kMinPictureSide)
        throw UserMediaError("the picture is " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                             ", too small (at least " + std::to_string(kMinPictureSide) + "x" +
                             std::to_string(kMinPictureSide) + ")");
    return image;
}

// The smaller of the two ratios makes the whole picture fit. A 1000x500 image has ratios 0.32 and
// 0.48, so it becomes 320x160 with bars of 40 rows above and below.
IndexImage fitPicture(const GreyImage& image) {
    const double scale = std::min(static_cast<double>(kScreenWidth) / image.width,
                                  static_cast<double>(kScreenHeight) / image.height);
    // The lower bound matters for extreme shapes: 16x40000 scales by 0.006, its width rounds to 0,
    // and the clamp keeps one column.
    const int w = std::clamp(static_cast<int>(std::lround(image.width * scale)), 1, kScreenWidth);
    const int h = std::clamp(static_cast<int>(std::lround(image.height * scale)), 1, kScreenHeight);
    const Taps across = resampleTaps(image.width, w), down = resampleTaps(image.height, h);

    // Separable: rows first, then columns.
    std::vector<double> rows(static_cast<std::size_t>(w) * image.height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < w; ++x) {
            double sum = 0;
            const auto& weights = across.weights[x];
            for (std::size_t k = 0; k < weights.size(); ++k)
                sum += weights[k] * image.grey[static_cast<std::size_t>(y) * image.width + across.first[x] + k];
            rows[static_cast<std::size_t>(y) * w + x] = sum;
        }
    // Letterboxed on black, like the bars of a film on a screen; the bars are
    // flat paint, so the dither's error stays inside the picture.
    GreyCanvas canvas(kScreenWidth, kScreenHeight, kBlack);
    const int left = (kScreenWidth - w) / 2, top = (kScreenHeight - h) / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sum = 0;
            const auto& weights = down.weights[y];
            for (std::size_t k = 0; k < weights.size(); ++k)
                sum += weights[k] * rows[static_cast<std::size_t>(down.first[y] + k) * w + x];
            canvas.blendTone(left + x, top + y, sum);
        }
    return quantise(canvas);
}

std::vector<std::uint8_t> convertPicture(const fs::path& file) { return encodeBmp4(fitPicture(readGreyImage(file))); }

// Always returns the full song length in interleaved stereo, or throws. The order of checks
// matters: format limits come before the chunk buffer is sized, and the length and silence tests
// before resampling.
std::vector<std::int16_t> convertSongSamples(const fs::path& file) {
    // libsndfile reads through the checked descriptor, which outlives it.
    const InputFile input(file.string(), kMaxSoundFileBytes);
    if (!input.ok()) throw UserMediaError(fileProblem(input));
    SF_INFO info{};
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> sound(sf_open_fd(input.fd(), SFM_READ, &info, SF_FALSE), sf_close);
    if (!sound) {
        // No handle exists after a failed open, so the null argument asks libsndfile for the error
        // of that last attempt.
        const bool damaged = sf_error(nullptr) == SF_ERR_MALFORMED_FILE;
        throw UserMediaError(std::string(damaged ? "a damaged sound file (" : "not a sound file this tool reads (") +
                             sf_strerror(nullptr) + ")");
    }
    if (info.channels > kMaxSoundChannels)
        throw UserMediaError("too large (" + std::to_string(info.channels) + " channels; at most " +
                             std::to_string(kMaxSoundChannels) + ")");
    // The rate limits also keep the conversion ratio between about 0.02 and 15.6, well inside the
    // range libsamplerate accepts.
    if (info.channels < 1 || info.samplerate < 1000 || info.samplerate > 768000)
        throw UserMediaError("a sound with an unusable format (" + std::to_string(info.channels) + " channels, " +
                             std::to_string(info.samplerate) + " frames/s)");
    const double ratio = static_cast<double>(kSampleRate) / info.samplerate;
    // Only what fits into the song is read and resampled, plus a little for
    // the filter; read in chunks and mixed down as it comes, so that what a
    // header claims sizes nothing.
    const sf_count_t wanted = static_cast<sf_count_t>(std::ceil((kSongFrames + 64) / ratio));
    // At 44100 frames/s the amount wanted is 100064 * 2.8224, rounded up to 282421 frames, however
    // long the file is. Each read asks for one chunk or for what is left, whichever is smaller.
    constexpr sf_count_t kChunkFrames = 4096;
    std::vector<float> chunk(static_cast<std::size_t>(kChunkFrames) * info.channels);
    std::vector<float> stereo;
    float peak = 0;
    sf_count_t read = 0;
    while (read < wanted) {
        const sf_count_t got = sf_readf_float(sound.get(), chunk.data(), std::min(kChunkFrames, wanted - read));
        if (got <= 0) break;
        // Down to stereo: mono to both sides; beyond two channels, the even
        // ones to the left and the odd ones to the right.
        for (sf_count_t f = 0; f < got; ++f) {
            const float* frame = chunk.data() + f * info.channels;
            double l = 0, r = 0;
            if (info.channels == 1) {
                l = r = frame[0];
            } else {
                int nl = 0, nr = 0;
                // Adds the sample to one side and counts it, so that the division yields an
                // average and many channels cannot pile up in level. With six channels, 0, 2 and 4
                // average to the left and 1, 3 and 5 to the right. From two channels up, neither
                // count can be zero.
                for (int c = 0; c < info.channels; ++c) (c % 2 == 0 ? (++nl, l) : (++nr, r)) += frame[c];
                l /= nl;
                r /= nr;
            }
            stereo.push_back(static_cast<float>(l));
            stereo.push_back(static_cast<float>(r));
            peak = std::max({peak, std::fabs(stereo[stereo.size() - 2]), std::fabs(stereo.back())});
        }
        read += got;
    }
    // A file that ends before its header says it does is cut short, not
    // short; the slack is for formats whose length is only estimated.
    const sf_count_t expected = std::min(wanted, info.frames);
    // Allows 2 percent to be missing: a header giving 100000 frames at 44100/s needs at least
    // 98000. A decoder error is fatal however much was read.
    if (sf_error(sound.get()) != SF_ERR_NO_ERROR || read < expected - expected / 50) {
        const std::string claim =
            info.frames < SF_COUNT_MAX ? " of the " + std::to_string(info.frames) + " its header gives" : "";
        throw UserMediaError("a damaged sound file (it ends after " + std::to_string(read) + " frames" + claim + ")");
    }
    // This also catches a sound with no frames at all, which passes the check above when its
    // header says 0.
    if (read < static_cast<sf_count_t>(std::ceil(kMinSoundSeconds * info.samplerate)))
        throw UserMediaError("the sound is too short (under " + std::to_string(kMinSoundSeconds).substr(0, 3) + " s)");
    // Decides whether the end needs a fade. 300000 frames at 44100/s make about 106293 output
    // frames, more than the song holds, so they are cut. Without a frame count, having read all
    // that was wanted is taken as the sign.
    const bool cut = info.frames > 0 ? info.frames * ratio > kSongFrames : read == wanted;

    // Half a 16-bit step: anything quieter would round to zero throughout.
    if (peak < 0.5f / 32768.0f) throw UserMediaError("the sound is silent");

    // Room for the expected output plus 16 spare frames, times two for the interleaved channels.
    // libsamplerate counts in frames, hence the division by 2 further down.
    std::vector<float> resampled(static_cast<std::size_t>(std::ceil(read * ratio) + 16) * 2);
    SRC_DATA data{};
    data.data_in = stereo.data();
    data.input_frames = static_cast<long>(read);
    data.data_out = resampled.data();
    data.output_frames = static_cast<long>(resampled.size() / 2);
    data.src_ratio = ratio;
    if (const int failed = src_simple(&data, SRC_SINC_BEST_QUALITY, 2))
        throw UserMediaError(std::string("cannot resample it: ") + src_strerror(failed));
    const std::size_t frames = std::min<std::size_t>(static_cast<std::size_t>(data.output_frames_gen), kSongFrames);

    // The sinc filter can overshoot a full-scale input: scale down rather than clip.
    float outPeak = 0;
    for (std::size_t i = 0; i < frames * 2; ++i) outPeak = std::max(outPeak, std::fabs(resampled[i]));
    // The target is one step below full scale because 1.0 * 32768 does not fit in 16 bits. Quieter
    // sounds keep their level; they are not boosted.
    const double gain = outPeak > 32767.0 / 32768.0 ? (32767.0 / 32768.0) / outPeak : 1.0;

    // Zero-filled at full length, so a short sound is padded with silence simply by leaving its
    // tail unwritten.
    std::vector<std::int16_t> out(kSongFrames * 2, 0);
    const std::size_t fade = cut ? static_cast<std::size_t>(std::lround(kCutFadeSeconds * kSampleRate)) : 0;
    for (std::size_t f = 0; f < frames; ++f) {
        double g = gain;
        // With a fade of 781 frames it starts at frame 99219 with 780/781 and reaches 0 at frame
        // 99999. Without a cut the fade is 0 and the condition never holds, so there is no
        // division by zero.
        if (f + fade >= kSongFrames) g *= static_cast<double>(kSongFrames - 1 - f) / fade;  // reaches 0 at the end
        for (int c = 0; c < 2; ++c)
            out[2 * f + c] = static_cast<std::int16_t>(
                std::clamp(std::lround(resampled[2 * f + c] * g * 32768.0), -32768L, 32767L));
    }
    return out;
}

std::vector<std::uint8_t> convertSong(const fs::path& file) { return encodeSongFile(convertSongSamples(file)); }

// Each request is checked and converted before the next is looked at, so the first bad one in
// command-line order is reported, and the results gathered so far are dropped with the exception.
std::vector<UserMedia> convertUserMedia(const std::vector<UserMediaRequest>& requests) {
    std::vector<UserMedia> out;
    for (const UserMediaRequest& request : requests) {
        const bool picture = request.kind == MediaKind::Image;
        const std::string given = std::string(picture ? "--picture " : "--song ") + request.name + "=" +
                                  request.file.string() + ": ";
        const MediaEntry* entry = entryNamed(request.name);
        // A known name of the wrong kind fails too, such as a song name after --picture; the
        // message then also says what that name really is.
        if (entry == nullptr || entry->kind != request.kind) {
            std::string why = std::string(picture ? "no picture" : "no song") + " is called '" + request.name + "'";
            if (entry != nullptr)
                why += " (" + std::string(entry->name) + " is the " + (picture ? "song " : "picture ") +
                       roleNameOf(entry->name) + ")";
            // Joined as a sentence: three names read "; did you mean a, b or c?", and a single one
            // stands without a separator.
            const std::vector<std::string> nearest = nearestNames(request.name, request.kind);
            for (std::size_t i = 0; i < nearest.size(); ++i)
                why += (i == 0 ? "; did you mean " : i + 1 == nearest.size() ? " or " : ", ") + nearest[i];
            why += nearest.empty() ? "; vuzo-media --list names them all" : "? (vuzo-media --list names them all)";
            throw UserMediaError(printable(given + why));
        }
        // Compares entries rather than the names typed, so a role name and the firmware name of
        // the same entry count as a repeat.
        const auto earlier = std::find_if(out.begin(), out.end(), [&](const UserMedia& m) { return m.entry == entry; });
        if (earlier != out.end())
            throw UserMediaError(printable(given + std::string(entry->name) + " (" + roleNameOf(entry->name) +
                                           ") is given twice"));
        try {
            out.push_back({entry, request.file, picture ? convertPicture(request.file) : convertSong(request.file)});
        } catch (const UserMediaError& e) {
            // This handler must come before the general one, because UserMediaError is itself a
            // std::exception and would otherwise get the "cannot convert it" wording.
            throw UserMediaError(describe(request) + ": " + e.what());
        } catch (const std::exception& e) {
            throw UserMediaError(describe(request) + ": cannot convert it: " + e.what());
        }
    }
    return out;
}

}  // namespace vuzo::media
