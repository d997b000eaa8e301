// vuzo-load-script: writes the gdb script that loads the firmware and a media
// pack into a board's RAM and starts the player (see gdb_load_script.h).
// Exit codes: see command_line.h (0 written; 2 bad usage, a bad input file
// or an output that cannot be written).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "board/firmware_image.h"
#include "board/media_pack.h"
#include "core/output_file.h"
#include "debug/gdb_load_script.h"
#include "frontend/command_line.h"

int main(int argc, char** argv) {
    CLI::App app{"Writes a gdb script that puts the Vuzo player and its media on a board"};
    std::string firmware = "build/firmware/vuzo.elf";
    std::string media;
    std::string output = "build/vuzo-load.gdb";
    app.add_option("-f,--firmware", firmware, "The firmware's ELF file; the image is the .bin beside it")
        ->capture_default_str();
    app.add_option("--media", media, "Manifest of the media pack to load with it (none: the image only)");
    app.add_option("-o,--output", output, "The script to write")->capture_default_str();
    app.footer(vuzo::kExitCodesHelp);
    if (const std::optional<int> code = vuzo::parseCommandLine(app, argc, argv, "vuzo-load-script")) return *code;

    try {
        vuzo::checkOutputFile("--output", output);
        std::optional<vuzo::MediaPack> pack;
        if (!media.empty()) pack = vuzo::MediaPack::load(media);
        const std::string script = vuzo::gdbLoadScript(vuzo::FirmwareImage::load(firmware), pack ? &*pack : nullptr);
        vuzo::writeOutputFile(output, script, "the script");
    } catch (const vuzo::UsageError& e) {
        std::fprintf(stderr, "vuzo-load-script: %s\n", e.what());
        return vuzo::kExitUsage;
    } catch (const vuzo::InputError& e) {
        std::fprintf(stderr, "vuzo-load-script: %s\n", e.what());
        return vuzo::kExitUsage;
    } catch (const std::filesystem::filesystem_error& e) {
        std::fprintf(stderr, "vuzo-load-script: %s: %s\n", output.c_str(), e.code().message().c_str());
        return vuzo::kExitUsage;
    }
    return vuzo::kExitOk;
}
