// The host's own tools as the tests use them: shell commands whose output is
// judged, files a child process wrote, a free port, and whether
// gdb-multiarch is there.
#pragma once

#include <filesystem>
#include <string>

namespace vuzo::testing {

// What a shell command writes on its standard output (add 2>&1 for its
// errors too); empty if it could not be started.
std::string commandOutput(const std::string& command);

// A file's bytes; empty if it cannot be read.
std::string readFile(const std::filesystem::path& path);

// A TCP port on 127.0.0.1 that nobody listens on now (the kernel's pick
// for an ephemeral bind).
unsigned freeLoopbackPort();

// Debian's gdb-multiarch, which the debugger tests drive.
bool haveGdbMultiarch();

}  // namespace vuzo::testing
