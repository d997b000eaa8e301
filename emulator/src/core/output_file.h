// A file a run or a tool writes (a picture, a sound, a trace, a profile, a
// script), written under a temporary name in its own folder and given its
// name only once complete, so that a run that fails or is killed never
// leaves a partial file that looks finished; an earlier file of that name
// stays as it was until then. A failed write throws InputError naming the
// file and removes the temporary one. A name that is a device or a FIFO
// (/dev/null, a pipe) is written in place: there is nothing to rename.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "core/input_file.h"

namespace vuzo {

class OutputFile {
public:
    // Throws InputError "PATH: cannot write WHAT: WHY" if the file cannot be
    // made; `what` names the file's kind in the messages ("the screenshot").
    explicit OutputFile(std::string path, std::string what = "it");
    // Not committed: the temporary file goes.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& path() const { return path_; }
    // The open file, for a library that writes by itself; its errors show at commit().
    std::FILE* stream() const { return stream_; }
    void write(std::string_view bytes);
    // Flushes, closes and renames; throws InputError naming the file (and
    // removes the temporary one) if any write failed.
    void commit();
    // Gives up: removes the temporary file and throws InputError
    // "PATH: cannot write WHAT: WHY".
    [[noreturn]] void fail(const std::string& why);

private:
    void discard();

    std::string path_;
    std::string what_;
    std::string temporary_;  // empty: written in place
    std::FILE* stream_ = nullptr;
};

// The whole of `bytes` as the file `path`, the same way.
void writeOutputFile(const std::string& path, std::string_view bytes, std::string what = "it");

}  // namespace vuzo
