/*
 * Opens a file, checks its type and size on the descriptor, and reads it whole under a byte limit.
 * Every failure goes through fail(), which closes the descriptor and records the problem and its
 * wording, so ok() turns false and later reads are refused. readInputFile() wraps the two steps
 * and turns a failure into an InputError.
 */
#include "core/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace vuzo {

namespace {

// The system's reason in the messages' own case: "no such file or directory".
std::string reason(int error) {
    std::string text = std::strerror(error);
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

const char* fileType(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file of data";
}

}  // namespace

InputFile::InputFile(const std::string& path, std::uint64_t maxBytes) : maxBytes_(maxBytes) {
    // Non-blocking, so that opening a FIFO with no writer returns at once
    // and is refused below instead of waiting for one.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
        // reason(errno) is worked out before fail() runs, so the close() in there cannot overwrite
        // the error being reported.
        fail(Problem::CannotOpen, reason(errno));
    } else if (S_ISDIR(info.st_mode)) {
        fail(Problem::NotRegular, "is a directory");
    } else if (!S_ISREG(info.st_mode)) {
        fail(Problem::NotRegular, std::string("not a regular file (") + fileType(info.st_mode) + ")");
    } else if (info.st_size == 0) {
        // A file whose reported size is 0 is refused here even if reading it would yield data, as
        // with many entries under /proc.
        fail(Problem::Empty, "is empty");
    } else if (static_cast<std::uint64_t>(info.st_size) > maxBytes_) {
        fail(Problem::TooLarge, "too large (" + std::to_string(info.st_size) + " bytes; at most " +
                                    std::to_string(maxBytes_) + ")");
    } else {
        size_ = static_cast<std::uint64_t>(info.st_size);
        // Non-blocking mode was wanted only for the open; whoever reads from fd() gets an ordinary
        // blocking descriptor.
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    }
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

void InputFile::fail(Problem problem, std::string why) {
    if (fd_ >= 0) ::close(fd_);
    // -1 marks the descriptor as closed, so the destructor does not close it a second time.
    fd_ = -1;
    problem_ = problem;
    why_ = std::move(why);
}

bool InputFile::readAll(std::vector<std::uint8_t>& out) {
    // Reading starts at the descriptor's current position and runs to the end, so this works once
    // per object: a second call would find no bytes and fail as empty.
    if (!ok()) return false;
    out.clear();
    out.reserve(static_cast<std::size_t>(size_));
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        // A signal that interrupts the read before any data arrives is no error; the read is
        // simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            fail(Problem::CannotRead, reason(errno));
            return false;
        }
        if (n == 0) break;
        // Checked before the chunk is appended, so out never holds more than maxBytes_ even if the
        // file grows after its size was taken.
        if (out.size() + static_cast<std::size_t>(n) > maxBytes_) {
            fail(Problem::TooLarge, "too large (grew past " + std::to_string(maxBytes_) + " bytes while read)");
            return false;
        }
        out.insert(out.end(), chunk, chunk + n);
    }
    // The file had data when opened, but may have been truncated since.
    if (out.empty()) {
        fail(Problem::Empty, "is empty");
        return false;
    }
    return true;
}

std::vector<std::uint8_t> readInputFile(const std::string& path, std::string_view kind, std::uint64_t maxBytes) {
    InputFile file(path, maxBytes);
    std::vector<std::uint8_t> bytes;
    if (!file.readAll(bytes))
        throw InputError(printable(path) + ": cannot read the " + std::string(kind) + ": " + file.why());
    return bytes;
}

std::string printable(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // The unsigned copy matters where char is signed: a byte such as 0xC3 would be negative
        // and be escaped. An escape byte 0x1B comes out as \x1b, from its high digit 1 and low
        // digit b.
        if (u >= 0x20 && u != 0x7F) {
            out.push_back(c);
        } else {
            out += "\\x";
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 0xF]);
        }
    }
    return out;
}

}  // namespace vuzo
