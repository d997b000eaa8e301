// vuzo-media OUTDIR [--picture NAME=FILE]... [--song NAME=FILE]...: writes the
// player's media pack into OUTDIR, with the user's own files where given.
#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/command_line.h"
#include "tool_cli.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // What the tool says (a table, a line) is gathered and written once, so
    // a failed write keeps its cause for the check: a flush inside the tool
    // would have spent it.
    std::ostringstream out;
    const int status = vuzo::media::runMediaTool(args, out, std::cerr);
    return std::max(status, vuzo::finishStandardOutput("vuzo-media", out.str()));
}
