// The player's menu, song list and photo screens, judged from the emulated
// panel against a host-side drawing of the same screen from the pack's
// pictures and the firmware's font. A picture of each screen is saved.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/firmware_fixture.h"
#include "support/screen_model.h"

namespace vuzo::testing {
namespace {

// Compares each picture the firmware draws on the emulated panel with one a ScreenModel draws on
// the host. The fixture boots to the main loop and takes the font from the firmware's memory, so
// both sides use the same glyphs. A drawing test sets the firmware's state, calls the screen
// function by name, builds the expected model and hands both to expectShows.
constexpr std::uint8_t kBlack = 0xF, kLightGray = 0x5;

class Screens : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        bootToMainLoop();
        font_ = board().readBytes(addressOf("font"), 4096);
    }
    std::vector<std::uint8_t> picture(const std::string& name) { return mediaFile(name); }
    // An ASSERT in a helper leaves only the helper: with a dark panel this screen gets no
    // comparison and no picture, and the calling test goes on. A mere difference still saves the
    // picture.
    void expectShows(const ScreenModel& expected, const std::string& savedAs) {
        ASSERT_TRUE(board().panel.lit());
        const std::string diff = differences(board().panel.grey(), expected.grey());
        EXPECT_TRUE(diff.empty()) << diff;
        savePicture(savedAs);
    }
    // The wallpaper goes down first and the box over it; callers add their text last.
    ScreenModel framedOver(const std::string& background) {
        ScreenModel m;
        m.wallpaper(picture(background));
        m.box(10, 115, 310, 230, kBlack, 5);
        return m;
    }
    std::vector<std::uint8_t> font_;
};

TEST_F(Screens, AfterStartUpThePanelIsBlankAndTheDigitDark) {
    ASSERT_TRUE(board().panel.lit());
    EXPECT_TRUE(differences(board().panel.grey(), ScreenModel().grey()).empty());
    EXPECT_EQ(board().segs.character(), ' ');
    savePicture("start-up");
}

TEST_F(Screens, MainMenuShowsItsBackgroundFrameAndItemsWithTheHighlightedOneGrey) {
    const char* backgrounds[] = {"velmoPrincipal", "playMusic", "albunes", "verFotos"};
    const char* items[] = {"Escuchar Musica!! ", "Ver Canciones", "Ver Fotos"};
    const int rows[] = {120, 150, 180};
    // The background is indexed by the selection itself, but items count from 1. So 0 highlights
    // nothing, and 2 takes "albunes" with "Ver Canciones" in grey.
    for (int selected = 0; selected <= 3; ++selected) {
        SCOPED_TRACE("mostrarMenu(" + std::to_string(selected) + ")");
        // Lights the digit first, or the blank check below would pass without the menu doing
        // anything.
        call("segs_putchar", {7});
        call("mostrarMenu", {static_cast<std::uint32_t>(selected)});
        ScreenModel expected = framedOver(backgrounds[selected]);
        for (int item = 1; item <= 3; ++item)
            expected.text(20, rows[item - 1], item == selected ? kLightGray : kBlack, items[item - 1], font_, true);
        expectShows(expected, "menu-" + std::to_string(selected));
        EXPECT_EQ(board().segs.character(), ' ') << "the menu darkens the digit";
    }
}

TEST_F(Screens, SongListShowsTheWindowOfTheCatalogue) {
    const char* titles[] = {"Black Yellow", "MarchaImperial", "Summer", "vivir mi vida", "wild Ones", ""};
    struct Window { std::uint32_t first, last; const char* name; };
    // Both ends are inclusive: 0 to 5 gives six rows, and 3 to 2 none, leaving the bare frame.
    for (const Window w : {Window{0, 4, "songs-0-4"}, Window{1, 5, "songs-1-5"}, Window{0, 5, "songs-0-5"},
                           Window{3, 2, "songs-empty"}}) {
        SCOPED_TRACE(w.name);
        setWord("bufferIteractionSongsStart", w.first);
        setWord("bufferIteractionSongsEnd", w.last);
        call("viewMusicList");
        ScreenModel expected = framedOver("velmoPrincipal");
        for (std::uint32_t i = w.first, k = 0; i <= w.last; ++i, ++k) {
            // Rows count from the window's start, so window 1 to 5 puts entry 1 at y 120 and entry
            // 5 at y 180.
            const int y = 120 + 15 * static_cast<int>(k);
            expected.text(20, y, kBlack, std::to_string(i), font_, false);
            expected.text(30, y, kBlack, ")", font_, false);
            expected.text(40, y, kBlack, titles[i], font_, false);
        }
        expectShows(expected, w.name);
    }
}

TEST_F(Screens, PhotoReplacesTheWholeScreen) {
    const char* photos[] = {"tokSelvens", "starWars", "dunmarPerlak", "blackAndYellow"};
    call("mostrarMenu", {2});  // something to be replaced
    for (std::uint32_t entry = 5; entry <= 8; ++entry) {
        call("viewPhotosList", {entry});
        // A fresh model has no frame, so anything left of the menu counts as a difference.
        ScreenModel expected;
        expected.wallpaper(picture(photos[entry - 5]));
        expectShows(expected, std::string("photo-") + photos[entry - 5]);
    }
}

}  // namespace
}  // namespace vuzo::testing
