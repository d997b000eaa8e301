// Files no reader may take: each made in a folder of the test's own (or a
// system one, /dev/zero), with the words the refusal must give. A reader that
// reads without looking blocks on the FIFO and reads /dev/zero or the sparse
// file until memory runs out; run such a reader only under limits.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vuzo::testing {

struct BadFile {
    std::string what;  // for the test's trace
    std::string path;
    std::string says;  // what the message must contain besides the path
};

// In `folder` (created): a FIFO, a directory, an empty file, a sparse file
// of 4 GiB (larger than any input may be), a name that is not there; and
// /dev/zero and /dev/null.
std::vector<BadFile> makeBadFiles(const std::filesystem::path& folder);

// A shell command run under limits that turn a hang or a reader gone wild
// into a failed test: 60 s and 2 GiB of address space (of resident memory
// in a build with AddressSanitizer).
std::string limited(const std::string& command);

// Files whose header lies, for the picture and sound readers:
// a sound of 2 s in Ogg Vorbis cut off in its middle;
void writeTruncatedOgg(const std::filesystem::path& file);
// a JPEG of a few hundred bytes whose header claims 65500 x 65500 pixels;
void writeHugeClaimJpeg(const std::filesystem::path& file);
// a JPEG cut off in its middle;
void writeTruncatedJpeg(const std::filesystem::path& file);
// a WAV header claiming 1024 channels at 768 kHz and 4 GB of samples, and
// 64 KB of them.
void writeHugeClaimWav(const std::filesystem::path& file);

// `text` with every byte below 0x20 but newlines, and DEL, counted: a message
// the user reads holds none.
std::size_t controlBytes(const std::string& text);

}  // namespace vuzo::testing
