// The vuzo-media command line, callable from the tests as well as from main.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vuzo::media {

// `args` without the program's name. Returns the exit status: 0 done, 1 a
// failed write, 2 a usage error or a user's file that cannot be taken (the
// message on `err`).
int runMediaTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vuzo::media
