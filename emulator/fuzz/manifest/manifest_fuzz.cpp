// The media pack's manifest, with a picture and a song it can name beside it
// (picture.bmp, song.raw), so that good lines load files as well.
#include <vector>

#include "board/firmware_image.h"
#include "board/media_pack.h"
#include "fuzz_files.h"
#include "fuzz_targets.h"

void vuzo::fuzz::fuzzManifest(const std::uint8_t* data, std::size_t size) {
    static const bool besideIt = [] {
        const std::vector<std::uint8_t> picture(MediaPack::kImageBytes, 0x11), song(64, 0x22);
        writeInput("picture.bmp", picture.data(), picture.size());
        writeInput("song.raw", song.data(), song.size());
        return true;
    }();
    (void)besideIt;
    try {
        MediaPack::load(writeInput("manifest.txt", data, size));
    } catch (const InputError&) {
    }
}
