/*
 * Sends bytes either to a temporary file that a rename turns into the target, or straight into a
 * target that exists and is not a regular file. The constructor picks the route, and an empty
 * temporary_ marks the second. write() needs the stream still open; commit() checks, closes and
 * renames; discard() is the cleanup shared by the destructor and the failures after opening.
 */
#include "core/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace vuzo {

namespace {

std::string cannotWrite(const std::string& path, const std::string& what, const std::string& why) {
    return printable(path) + ": cannot write " + what + ": " + why;
}

// Where the bytes are to end up: a symbolic link's target, so the link stays.
std::string finalPath(const std::string& path) {
    std::error_code error;
    // A path that cannot be examined, such as one that does not exist yet, counts as no link and
    // is used as given.
    if (std::filesystem::is_symlink(path, error)) {
        const auto target = std::filesystem::weakly_canonical(path, error);
        if (!error) return target.string();
    }
    return path;
}

}  // namespace

OutputFile::OutputFile(std::string path, std::string what) : path_(std::move(path)), what_(std::move(what)) {
    const std::string target = finalPath(path_);
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        if (S_ISDIR(existing.st_mode)) throw InputError(cannotWrite(path_, what_, "is a folder"));
        stream_ = std::fopen(target.c_str(), "wb");
        if (stream_ == nullptr) throw InputError(cannotWrite(path_, what_, std::strerror(errno)));
        return;
    }
    const std::filesystem::path file(target);
    // rename works only within one file system, so the temporary file sits beside the target:
    // out.wav gives ./.out.wav.part-XXXXXX, whose X's mkostemp fills in.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    std::string pattern = (folder / ("." + file.filename().string() + ".part-XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) throw InputError(cannotWrite(path_, what_, std::strerror(errno)));
    // mkostemp makes the file private; the finished one gets what a new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    stream_ = ::fdopen(fd, "wb");
    if (stream_ == nullptr) {
        // Kept because close and unlink may overwrite errno.
        const int error = errno;
        ::close(fd);
        ::unlink(pattern.c_str());
        throw InputError(cannotWrite(path_, what_, std::strerror(error)));
    }
    // Only from here does discard() own the file; a throwing constructor runs no destructor, hence
    // the removal by hand above.
    temporary_ = std::move(pattern);
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

void OutputFile::write(std::string_view bytes) {
    // Success may mean only that the bytes are buffered; commit() finds the later failures.
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) {
        const int error = errno;
        discard();
        throw InputError(cannotWrite(path_, what_, std::strerror(error)));
    }
}

void OutputFile::commit() {
    if (stream_ == nullptr) return;
    // A library's failed write leaves only the stream's error mark; most
    // failures (a full disk) show with their cause when the buffer goes out.
    const bool flushed = std::fflush(stream_) == 0;
    int error = flushed ? 0 : errno;
    const bool clean = std::ferror(stream_) == 0;
    // fclose ends the stream even when it fails, so stream_ is cleared before discard() could
    // close it again.
    const bool closed = std::fclose(stream_) == 0;
    if (!closed && error == 0) error = errno;
    stream_ = nullptr;
    if (!flushed || !clean || !closed) {
        discard();
        // With only the error mark set no errno is known, so EIO gives the message a cause.
        throw InputError(cannotWrite(path_, what_, std::strerror(error != 0 ? error : EIO)));
    }
    if (temporary_.empty()) return;
    if (std::rename(temporary_.c_str(), finalPath(path_).c_str()) != 0) {
        error = errno;
        discard();
        throw InputError(cannotWrite(path_, what_, std::strerror(error)));
    }
    // The temporary name is gone, so the destructor must find nothing to unlink.
    temporary_.clear();
}

void OutputFile::fail(const std::string& why) {
    discard();
    throw InputError(cannotWrite(path_, what_, why));
}

void writeOutputFile(const std::string& path, std::string_view bytes, std::string what) {
    OutputFile file(path, std::move(what));
    file.write(bytes);
    file.commit();
}

}  // namespace vuzo
