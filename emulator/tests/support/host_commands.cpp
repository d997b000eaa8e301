#include "support/host_commands.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vuzo::testing {

std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool haveGdbMultiarch() { return std::system("gdb-multiarch --version > /dev/null 2>&1") == 0; }

}  // namespace vuzo::testing
