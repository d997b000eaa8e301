/*
 * Turns a command line into one run: it answers a help or list request, or parses an output folder
 * and replacement requests, has convertUserMedia turn the requests into bytes in memory, and hands
 * those bytes to writePack. Parsing stops at its first problem, which is reported with a short
 * usage line. Conversion and writing share one try block, in that order, so an exception from
 * either becomes a message on the error stream and status 2. The success line is printed last,
 * once writePack has returned.
 */
#include "tool_cli.h"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>

#include "core/input_file.h"

#include "media_roles.h"
#include "pack.h"
#include "user_media.h"

namespace vuzo::media {

namespace {

constexpr const char* kUsage =
    "usage: vuzo-media OUTDIR [--picture NAME=FILE]... [--song NAME=FILE]...\n"
    "       vuzo-media --list\n"
    "Writes the Vuzo player's media pack into OUTDIR: 14 pictures, 5 songs and\n"
    "manifest.txt, which lists each file with its address in the board's RAM.\n"
    "--picture puts a PNG or JPEG in place of the picture NAME (grey, fitted to\n"
    "320x240 and letterboxed on black, dithered to 16 greys); --song puts a WAV,\n"
    "FLAC or Ogg Vorbis file in place of the song NAME (resampled to 15625 frames/s,\n"
    "stereo, cut with a fade or padded with silence to 6.4 s). NAME is what the\n"
    "entry is (splash, menu, menu1 to menu3, photo1 to photo4, cover1 to cover5,\n"
    "song1 to song5) or the firmware's name for it (tokSelvens, BlackAndYellow, ...).\n"
    "Every other entry keeps its default; the song titles are the firmware's own.\n"
    "Nothing is written unless every file converts.\n"
    "An earlier pack in OUTDIR is replaced; a folder holding other files is left alone.\n"
    "--list prints every NAME with its firmware name, kind, address, size and what the\n"
    "player shows it as.\n"
    "Exit status: 0 success; 1 a script's check failed or the emulator reported a fault (not\n"
    "used by this tool); 2 bad usage, a bad value or a bad input file; 130 interrupted (Ctrl-C).\n";

// What was written, in one line.
std::string summaryLine(const std::string& outDir, const std::vector<UserMedia>& converted) {
    if (converted.empty()) return printable("vuzo-media: wrote the default pack in " + outDir +
                                            " (14 pictures, 5 songs and " + std::string(kManifestName) + ")");
    std::string line = "vuzo-media: wrote the pack in " + outDir + ": ";
    for (std::size_t i = 0; i < converted.size(); ++i) {
        const UserMedia& media = converted[i];
        line += (i == 0 ? "" : ", ") + roleNameOf(media.entry->name) + " (" + std::string(media.entry->name) +
                ") from " + media.file.string();
    }
    // This cannot wrap below zero: convertUserMedia refuses a second file for the same entry, so
    // no more items are converted than there are entries. With 19 entries and 2 replaced, the line
    // ends by naming the other 17 as defaults.
    const std::size_t others = kMediaMap.size() - converted.size();
    line += others == 0 ? "" : "; the other " + std::to_string(others) + " entries are the defaults";
    return printable(line);
}

}  // namespace

int runMediaTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Help is honoured only as the sole argument. Next to an output folder it falls through to the
    // parser, which reports it as an unknown option.
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
        out << kUsage;
        return 0;
    }
    // Looked for at any position before parsing starts, so a folder followed by --list gets this
    // specific message rather than the parser's unknown option one.
    if (std::find(args.begin(), args.end(), "--list") != args.end()) {
        if (args.size() == 1) {
            writeMediaTable(out);
            return 0;
        }
        err << "vuzo-media: error: --list takes no argument: it prints every name\n"
            << "usage: vuzo-media OUTDIR [--picture NAME=FILE]... [--song NAME=FILE]..., or --list (more: --help)\n";
        return 2;
    }
    // Unset means that no folder has been seen yet, which is how both a second folder and a
    // missing one are noticed.
    std::optional<std::string> outDir;
    std::vector<UserMediaRequest> requests;
    std::string problem;
    for (std::size_t i = 0; i < args.size() && problem.empty(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--picture" || arg == "--song") {
            if (i + 1 == args.size()) {
                problem = arg + " needs NAME=FILE";
                break;
            }
            // Takes the next argument as the value whatever it looks like, and moves the loop past
            // it so that it is not parsed again as a folder or option.
            const std::string& value = args[++i];
            // Splitting at the first '=' lets the file name contain more of them: photo1=a=b.png
            // gives the name photo1 and the file a=b.png. Both "=a.png" and "photo1=" are refused.
            const auto equals = value.find('=');
            if (equals == std::string::npos || equals == 0 || equals + 1 == value.size()) {
                problem = arg + " " + value + ": give NAME=FILE";
                break;
            }
            requests.push_back({arg == "--picture" ? MediaKind::Image : MediaKind::Song, value.substr(0, equals),
                                value.substr(equals + 1)});
        } else if (arg.empty()) {
            problem = "the output folder's name is empty";
        } else if (arg[0] == '-') {
            problem = "unknown option " + arg + " (a folder starting with '-' can be given as ./-name)";
        } else if (outDir) {
            problem = "give one output folder only";
        } else {
            outDir = arg;
        }
    }
    // Checked only when parsing went well, so that an earlier and more precise problem is not
    // replaced by this one.
    if (problem.empty() && !outDir) problem = "no output folder given";
    if (!problem.empty()) {
        err << "vuzo-media: error: " << problem << '\n'
            << "usage: vuzo-media OUTDIR [--picture NAME=FILE]... [--song NAME=FILE]..., or --list (more: --help)\n";
        return 2;
    }
    try {
        // Everything is converted in memory first: a bad file leaves OUTDIR as it was.
        const std::vector<UserMedia> converted = convertUserMedia(requests);
        std::map<std::string, std::vector<std::uint8_t>> replacements;
        // Keyed by the entry's own name, so a request made by role name and one made by firmware
        // name end up under the same key. The bytes are copied because the converted list is still
        // needed for the summary.
        for (const UserMedia& media : converted) replacements[std::string(media.entry->name)] = media.bytes;
        writePack(*outDir, replacements);
        out << summaryLine(*outDir, converted) << '\n';
    } catch (const UserMediaError& e) {
        err << "vuzo-media: error: " << e.what() << '\n';
        return 2;
    } catch (const std::exception& e) {
        // A file that does not convert, an unknown name, or an output folder
        // that cannot take the pack: all for the user to mend.
        err << "vuzo-media: error: " << e.what() << '\n';
        return 2;
    }
    return 0;
}

}  // namespace vuzo::media
