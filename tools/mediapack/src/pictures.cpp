/*
 * Matches a media name, exactly and case by case, to the routine that draws it; the fixed names
 * are tried before the catalogue's covers, and falling through both ends in the exception.
 */
#include "pictures.h"

#include <stdexcept>
#include <string>

#include "media_map.h"
#include "picture_designs.h"

namespace vuzo::media {

GreyCanvas renderPicture(std::string_view name, const TextRenderer& text) {
    if (name == "VELMO2") return renderSplash(text);
    if (name == "velmoPrincipal") return renderMenuBackground(text, 0);
    if (name == "playMusic") return renderMenuBackground(text, 1);
    if (name == "albunes") return renderMenuBackground(text, 2);
    if (name == "verFotos") return renderMenuBackground(text, 3);
    if (name == "tokSelvens") return renderMountainSunset();
    if (name == "starWars") return renderPlanetStarfield();
    if (name == "dunmarPerlak") return renderSeascape();
    if (name == "blackAndYellow") return renderCityAtNight();
    // renderCover gets the entry's index, not its name, so the first entry wins if two share a
    // cover.
    for (std::size_t song = 0; song < kCatalogue.size(); ++song)
        if (name == kCatalogue[song].cover) return renderCover(text, static_cast<int>(song));
    throw std::invalid_argument("no picture is called " + std::string(name));
}

}  // namespace vuzo::media
