// The media tool's conversion of a user's sound (anything libsndfile reads) into a song.
#include "fuzz_files.h"
#include "fuzz_targets.h"
#include "user_media.h"

void vuzo::fuzz::fuzzSound(const std::uint8_t* data, std::size_t size) {
    try {
        media::convertSong(writeInput("sound", data, size));
    } catch (const media::UserMediaError&) {
    }
}
