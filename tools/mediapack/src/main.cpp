// vuzo-media OUTDIR [--picture NAME=FILE]... [--song NAME=FILE]...: writes the
// player's media pack into OUTDIR, with the user's own files where given.
#include <iostream>
#include <string>
#include <vector>

#include "tool_cli.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return vuzo::media::runMediaTool(args, std::cout, std::cerr);
}
