// Where the build that made this program left its firmware and its default
// media pack, so the runner works from any folder without being told.
#pragma once

#include <string>

namespace vuzo {

// The build's vuzo.elf and media manifest: beside the program's own build
// folder first (a build moved as a whole still finds its parts), then where
// the build was configured to put them. Empty if neither exists.
std::string buildFirmwarePath();
std::string buildMediaPath();
// Where the window saves its pictures and sounds unless told: saves/ in the
// program's own build folder, so a run from a checkout leaves nothing in it.
std::string buildSavesFolder();

// The project's version, as the build was given it.
const char* projectVersion();

// The firmware image's build date and time as the compiler stamped them into
// it ("Dec 25 2026 12:00:00"), or empty if the image holds no such stamp.
std::string imageBuildDate(const std::string& elfPath);

}  // namespace vuzo
