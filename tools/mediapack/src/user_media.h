// A user's own pictures and sounds, converted into the player's formats: a
// 4-bit grey BMP of 320x240 and a song of 100000 stereo frames at 15625/s.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "dither.h"
#include "media_map.h"

namespace vuzo::media {

class UserMediaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Larger pictures and sounds of more channels are refused before they are decoded.
inline constexpr std::uint64_t kMaxPicturePixels = 40'000'000;
inline constexpr int kMaxSoundChannels = 64;
// Smaller pictures and shorter sounds than these carry too little to use.
inline constexpr int kMinPictureSide = 16;
inline constexpr double kMinSoundSeconds = 0.1;
// The fade where a long sound is cut, so the song does not end in a click.
inline constexpr double kCutFadeSeconds = 0.05;

// A decoded picture in 8-bit grey (Rec. 601 luma, alpha composited on white).
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> grey;
};

// Reads a PNG or a JPEG (recognised by content, not by name). Throws
// UserMediaError.
GreyImage readGreyImage(const std::filesystem::path& file);

// Fits the image into 320x240 keeping its aspect ratio (area averaging when
// shrinking, bilinear when enlarging), letterboxed on black, and dithers it
// to the panel's 16 greys.
IndexImage fitPicture(const GreyImage& image);

// The whole picture conversion: the BMP file's bytes.
std::vector<std::uint8_t> convertPicture(const std::filesystem::path& file);

// Reads any sound libsndfile knows (WAV, FLAC, Ogg Vorbis, ...), resamples
// it to 15625 frames/s and makes exactly 100000 stereo frames: cut with a
// short fade, or padded with silence. Returns the samples left, right, ...
// Throws UserMediaError.
std::vector<std::int16_t> convertSongSamples(const std::filesystem::path& file);

// The whole song conversion: the song file's bytes.
std::vector<std::uint8_t> convertSong(const std::filesystem::path& file);

// One --picture or --song request: a media name (a role name such as
// photo1, or the firmware's name) and the user's file.
struct UserMediaRequest {
    MediaKind kind;
    std::string name;
    std::filesystem::path file;
};

// A request converted: the entry it takes, and the file's bytes for it.
struct UserMedia {
    const MediaEntry* entry;
    std::filesystem::path file;
    std::vector<std::uint8_t> bytes;
};

// Converts every request in memory, in order; the first bad one throws
// UserMediaError with a message naming its name and file: an unknown name
// with the nearest names, "damaged" for a file that breaks off or is
// corrupt, "too large" for one that claims more than the limits above.
std::vector<UserMedia> convertUserMedia(const std::vector<UserMediaRequest>& requests);

}  // namespace vuzo::media
