// The media tool's conversion of a user's picture (PNG or JPEG) into a wallpaper.
#include "fuzz_files.h"
#include "fuzz_targets.h"
#include "user_media.h"

void vuzo::fuzz::fuzzPicture(const std::uint8_t* data, std::size_t size) {
    try {
        media::convertPicture(writeInput("picture", data, size));
    } catch (const media::UserMediaError&) {
    }
}
