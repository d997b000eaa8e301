// The vuzo-media command line, callable from the tests as well as from main.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vuzo::media {

// `args` without the program's name. Returns the exit status: 0 done, 2 a
// usage error, a bad input file or a failed write (the message on `err`).
int runMediaTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vuzo::media
