// Files the user names (firmware, manifest, media, script, sound), opened
// only once they are seen to be what a reader can take: a regular file that
// is not empty and not larger than its kind ever needs to be. A FIFO, a
// device such as /dev/zero, or a directory is refused by what it is before a
// byte is read, so a reader never blocks on it or reads until memory runs
// out. The check is made on the open descriptor, not on the name, so what is
// checked is what is read.
//
// Shared by the emulator and the media tool: it depends on nothing else.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vuzo {

// A problem with a file the user gave: the message names the file.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::uint64_t kMebibyte = std::uint64_t{1} << 20;

class InputFile {
public:
    enum class Problem { None, CannotOpen, NotRegular, Empty, TooLarge, CannotRead };

    InputFile(const std::string& path, std::uint64_t maxBytes);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool ok() const { return problem_ == Problem::None; }
    Problem problem() const { return problem_; }
    // In a few words, to follow "PATH: ": "no such file or directory", "is a
    // directory", "not a regular file (a FIFO)", "is empty", "too large (...)".
    const std::string& why() const { return why_; }
    std::uint64_t size() const { return size_; }

    // The open descriptor, for a library that reads by itself (and does not
    // close it); -1 unless ok().
    int fd() const { return fd_; }

    // The whole file; false, with why(), if it cannot be read or has grown
    // past the limit since it was opened.
    bool readAll(std::vector<std::uint8_t>& out);

private:
    void fail(Problem problem, std::string why);

    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t maxBytes_;
    Problem problem_ = Problem::None;
    std::string why_;
};

// The whole of `path`, or InputError "PATH: cannot read the KIND: WHY".
std::vector<std::uint8_t> readInputFile(const std::string& path, std::string_view kind, std::uint64_t maxBytes);

// Text from a user's file, fit to go into a message: control bytes and DEL
// as \xNN, so a NUL cannot cut the message short nor an escape sequence
// take over the terminal. Bytes from 0x80 up pass, for UTF-8 names.
std::string printable(std::string_view text);

}  // namespace vuzo
