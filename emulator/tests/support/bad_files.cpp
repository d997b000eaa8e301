/*
 * Makes the inputs that readers must refuse, and the shell limits to run those readers under.
 * makeBadFiles prepares paths that are wrong before a byte is read, while the write functions
 * produce sounds and pictures that begin plausibly and then break off or claim far more than they
 * hold. The compressed ones are first encoded properly by libsndfile or libjpeg and then damaged
 * as raw bytes; the WAV is written by hand, field by field.
 */
#include "support/bad_files.h"

#include <jpeglib.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vuzo::testing {

namespace fs = std::filesystem;

std::vector<BadFile> makeBadFiles(const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path fifo = folder / "fifo", dir = folder / "folder", empty = folder / "empty", huge = folder / "huge";
    // mkfifo fails if the name exists, so the FIFO of an earlier run has to go first.
    fs::remove(fifo);
    if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("cannot make a FIFO at " + fifo.string());
    fs::create_directories(dir);
    std::ofstream(empty, std::ios::binary | std::ios::trunc).close();
    std::ofstream(huge, std::ios::binary | std::ios::trunc).close();
    // 4 << 30 is 2^32 and would overflow an int, hence the wider type. Extending the file writes
    // no data, so it takes almost no disk space where sparse files are supported.
    fs::resize_file(huge, std::uintmax_t{4} << 30);
    return {
        {"/dev/zero", "/dev/zero", "not a regular file (a character device)"},
        {"/dev/null", "/dev/null", "not a regular file (a character device)"},
        {"a FIFO", fifo.string(), "not a regular file (a FIFO)"},
        {"a directory", dir.string(), "is a directory"},
        {"an empty file", empty.string(), "is empty"},
        {"a file of 4 GiB", huge.string(), "too large"},
        {"no file", (folder / "nothere").string(), "no such file or directory"},
    };
}

namespace {

std::vector<std::uint8_t> bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A grey gradient of w x h as a baseline JPEG.
std::vector<std::uint8_t> jpegBytes(int w, int h) {
    unsigned char* data = nullptr;
    unsigned long size = 0;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // With data null and size 0, libjpeg allocates the buffer itself and sets both by the end of
    // the compression; the caller must release it with free.
    jpeg_mem_dest(&info, &data, &size);
    info.image_width = static_cast<JDIMENSION>(w);
    info.image_height = static_cast<JDIMENSION>(h);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    // Derives its settings from the colour space, so that and the component count must be set
    // before it.
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(x * 7 + y * 13);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> bytes(data, data + size);
    std::free(data);
    return bytes;
}

void putLittle(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

void writeTruncatedOgg(const fs::path& file) {
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = 1;
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    if (out == nullptr) throw std::runtime_error(std::string("cannot write an Ogg: ") + sf_strerror(nullptr));
    // Noise, so that the samples and not the codec's set-up fill the file and the cut falls among them.
    std::vector<float> tone(2 * 22050);
    std::uint32_t noise = 1;
    for (float& sample : tone) {
        noise = noise * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves 24, which a float holds exactly; dividing by 2^24 and
        // subtracting a half gives samples from -0.5 up to just below 0.5.
        sample = static_cast<float>(noise >> 8) / 16777216.0f - 0.5f;
    }
    sf_writef_float(out, tone.data(), static_cast<sf_count_t>(tone.size()));
    sf_close(out);
    std::vector<std::uint8_t> bytes = bytesOf(file);
    bytes.resize(bytes.size() / 2);
    writeBytes(file, bytes);
}

void writeHugeClaimJpeg(const fs::path& file) {
    std::vector<std::uint8_t> bytes = jpegBytes(16, 16);
    // The frame header (SOF0): FF C0, length, precision, then height and width, big-endian.
    for (std::size_t i = 0; i + 8 < bytes.size(); ++i) {
        if (bytes[i] != 0xFF || bytes[i + 1] != 0xC0) continue;
        // From the marker at i, the length takes i + 2 and i + 3 and the precision i + 4, so the
        // height starts at i + 5 and the width at i + 7. 65500 is also the largest side libjpeg
        // accepts, so its own size check does not refuse the picture.
        for (const std::size_t at : {i + 5, i + 7}) {
            bytes[at] = 0xFF;
            bytes[at + 1] = 0xDC;  // 65500
        }
        return writeBytes(file, bytes);
    }
    throw std::runtime_error("the JPEG has no SOF0 marker");
}

void writeTruncatedJpeg(const fs::path& file) {
    std::vector<std::uint8_t> bytes = jpegBytes(320, 240);
    bytes.resize(bytes.size() / 2);
    writeBytes(file, bytes);
}

void writeHugeClaimWav(const fs::path& file) {
    // The claim stays below 2^32 even with the 36 header bytes added, and so does the byte rate,
    // 768000 * 1024 * 2 = 1572864000. A frame is 2048 bytes, so the 65536 bytes really written are
    // just 32 frames.
    constexpr std::uint32_t kChannels = 1024, kRate = 768'000, kDataClaim = 0xFFFFFF00u;
    std::vector<std::uint8_t> bytes{'R', 'I', 'F', 'F'};
    putLittle(bytes, kDataClaim + 36, 4);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putLittle(bytes, 16, 4);
    putLittle(bytes, 1, 2);  // PCM
    putLittle(bytes, kChannels, 2);
    putLittle(bytes, kRate, 4);
    putLittle(bytes, kRate * kChannels * 2, 4);
    putLittle(bytes, kChannels * 2, 2);
    putLittle(bytes, 16, 2);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    putLittle(bytes, kDataClaim, 4);
    for (int i = 0; i < 65536; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 37));
    writeBytes(file, bytes);
}

#if defined(__SANITIZE_ADDRESS__)
#define VUZO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VUZO_ADDRESS_SANITIZER 1
#endif
#endif

std::string limited(const std::string& command) {
#ifdef VUZO_ADDRESS_SANITIZER
    // AddressSanitizer reserves terabytes of address space for its shadow:
    // its own limit on resident memory stands in for the address-space one.
    return "(export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=2048\"; timeout 60 " + command + ")";
#else
    // ulimit counts in KiB, so 2097152 is 2 GiB, and the parentheses keep the limit inside a
    // subshell. The timeout covers the first simple command alone if a pipeline or list is passed.
    return "(ulimit -v 2097152; timeout 60 " + command + ")";
#endif
}

std::size_t controlBytes(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text) {
        // Where char is signed, the bytes of accented UTF-8 letters are negative and would be
        // counted as below 0x20 without this cast.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n') || u == 0x7F) ++count;
    }
    return count;
}

}  // namespace vuzo::testing
