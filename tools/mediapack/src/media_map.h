// Where the firmware expects each picture and song in RAM, and its built-in
// catalogue of the five songs, which the covers repeat.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vuzo::media {

enum class MediaKind { Image, Song };

struct MediaEntry {
    MediaKind kind;
    std::string_view name;  // the firmware's constant for the address
    std::uint32_t address;
};

// In the order of the firmware's media table.
inline constexpr std::array<MediaEntry, 19> kMediaMap{{
    {MediaKind::Image, "VELMO2", 0x0c080000},
    {MediaKind::Image, "velmoPrincipal", 0x0c660000},
    {MediaKind::Image, "playMusic", 0x0c670000},
    {MediaKind::Image, "albunes", 0x0c120000},
    {MediaKind::Image, "verFotos", 0x0c110000},
    {MediaKind::Image, "tokSelvens", 0x0c130000},
    {MediaKind::Image, "starWars", 0x0c140000},
    {MediaKind::Image, "dunmarPerlak", 0x0c150000},
    {MediaKind::Image, "blackAndYellow", 0x0c640000},
    {MediaKind::Image, "blackAndYellowMini", 0x0c650000},
    {MediaKind::Image, "starWarsMINI", 0x0c600000},
    {MediaKind::Image, "dunmarPerlakMINI", 0x0c610000},
    {MediaKind::Image, "lisGarbentMINI", 0x0c620000},
    {MediaKind::Image, "wildOnesMINI", 0x0c630000},
    {MediaKind::Song, "BlackAndYellow", 0x0c160000},
    {MediaKind::Song, "marchaImperial", 0x0c200000},
    {MediaKind::Song, "dunmarPerlakSummer", 0x0c300000},
    {MediaKind::Song, "vivirmivida", 0x0c500000},
    {MediaKind::Song, "wildones", 0x0c400000},
}};

// Every song is 100000 stereo frames of 16 bits: 6.4 s at 15625 frames/s.
inline constexpr int kSampleRate = 15625;
inline constexpr std::size_t kSongFrames = 100000;
inline constexpr std::size_t kSongBytes = kSongFrames * 4;

struct CatalogueSong {
    std::string_view samples;  // media name of the song
    std::string_view cover;    // media name of its cover
    std::string_view title;
    std::string_view author;
    std::string_view album;
};

inline constexpr std::array<CatalogueSong, 5> kCatalogue{{
    {"BlackAndYellow", "blackAndYellowMini", "Black Yellow", "trel vonak", "black"},
    {"marchaImperial", "starWarsMINI", "MarchaImperial", "StarWars", "StarWars"},
    {"dunmarPerlakSummer", "dunmarPerlakMINI", "Summer", "DunPerlak", "summer"},
    {"vivirmivida", "lisGarbentMINI", "vivir mi vida", "Lisu Garbent", "VIVIR MI VIDA"},
    {"wildones", "wildOnesMINI", "wild Ones", "Pim vado", "wild ones"},
}};

}  // namespace vuzo::media
