// vuzo-media OUTDIR [--picture NAME=FILE]... [--song NAME=FILE]...: writes the
// player's media pack into OUTDIR, with the user's own files where given.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "frontend/command_line.h"
#include "tool_cli.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // std::cout writes through stdout: the check flushes both.
    const int status = vuzo::media::runMediaTool(args, std::cout, std::cerr);
    return std::max(status, vuzo::finishStandardOutput("vuzo-media"));
}
