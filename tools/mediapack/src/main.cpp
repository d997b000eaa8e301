// vuzo-media OUTDIR: writes the player's default media pack into OUTDIR.
#include <cstdio>
#include <exception>
#include <string_view>

#include "pack.h"

namespace {

constexpr const char* kUsage =
    "usage: vuzo-media OUTDIR\n"
    "Writes the Vuzo player's default media pack into OUTDIR: 14 pictures, 5 songs and\n"
    "manifest.txt, which lists each file with its address in the board's RAM.\n"
    "An earlier pack in OUTDIR is replaced; a folder holding other files is left alone.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string_view(argv[1]) == "-h" || std::string_view(argv[1]) == "--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const char* problem = argc == 1                ? "no output folder given"
                          : argc > 2               ? "give one output folder only"
                          : argv[1][0] == '\0'     ? "the output folder's name is empty"
                          : argv[1][0] == '-'      ? "unknown option (a folder starting with '-' can be given as ./-name)"
                                                   : nullptr;
    if (problem != nullptr) {
        std::fprintf(stderr, "vuzo-media: error: %s\n%s", problem, kUsage);
        return 2;
    }
    try {
        vuzo::media::writePack(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vuzo-media: error: %s\n", e.what());
        return 1;
    }
    return 0;
}
