// Keypad navigation end to end: keys pressed on the board's keypad, judged by
// what the panel shows (drawn on the host from the pack's pictures and the
// firmware's font), the seven-segment digit and the console, and by the
// playback that the song screen starts, pauses and changes.
#include <gtest/gtest.h>

#include <algorithm>

#include "frontend/script.h"
#include "support/firmware_fixture.h"
#include "support/screen_model.h"

namespace vuzo::testing {
namespace {

constexpr std::uint8_t kBlack = 0xF, kLightGray = 0x5;
constexpr std::uint32_t I_ISPC = 0x01E00024;
constexpr std::uint32_t INTPND = 0x01E00004;
constexpr std::uint32_t BIT_KEYPAD = 1u << 24, BIT_BDMA0 = 1u << 17;
constexpr std::uint32_t IISCON = 0x01D18000, IISFIF = 0x01D18010;
constexpr std::uint32_t BDISRC0 = 0x01F80004, BDICNT0 = 0x01F8000C;
constexpr std::uint32_t kBdicntEnable = 1u << 20;
constexpr Picos kFrame = microseconds(64);  // 15625 frames a second

constexpr unsigned kForward = 0x7, kForward2 = 0xB, kBack = 0x4, kBack2 = 0xC;
constexpr unsigned kSelect = 0x5, kSelect2 = 0x6, kMenu = 0x1, kMenu2 = 0x2;

struct Song {
    const char *samples, *cover, *title, *author, *album;
    std::uint32_t address;
};
constexpr Song kSongs[] = {
    {"BlackAndYellow", "blackAndYellowMini", "Black Yellow", "trel vonak", "black", 0x0c160000},
    {"marchaImperial", "starWarsMINI", "MarchaImperial", "StarWars", "StarWars", 0x0c200000},
    {"dunmarPerlakSummer", "dunmarPerlakMINI", "Summer", "DunPerlak", "summer", 0x0c300000},
    {"vivirmivida", "lisGarbentMINI", "vivir mi vida", "Lisu Garbent", "VIVIR MI VIDA", 0x0c500000},
    {"wildones", "wildOnesMINI", "wild Ones", "Pim vado", "wild ones", 0x0c400000},
};
const char* const kPhotos[] = {"tokSelvens", "starWars", "dunmarPerlak", "blackAndYellow"};  // entries 5..8

class Navigation : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        bootToMainLoop();
        font_ = board().readBytes(addressOf("font"), 4096);
        mark_ = board().console.size();
    }

    // Presses the key with scan code `code` for `hold` from 1 ms from now and
    // runs until the keypad handler has acknowledged its interrupt.
    void key(unsigned code, Picos hold = milliseconds(40)) {
        const std::size_t from = board().bus.writeLog().size();
        board().inputs.hold(keyInput(code), board().now() + milliseconds(1), hold);
        runFor(milliseconds(1) + hold);
        const Picos end = board().now() + seconds(3);
        for (;;) {
            for (const DeviceWrite& w : writesTo(I_ISPC, from))
                if (w.value == BIT_KEYPAD) return;
            ASSERT_LT(board().now(), end) << "the keypad handler did not return after key " << code;
            ASSERT_EQ(board().runFor(milliseconds(1)), StopReason::TimeReached) << board().reportText();
        }
    }
    void keys(std::initializer_list<unsigned> codes) {
        for (unsigned c : codes) ASSERT_NO_FATAL_FAILURE(key(c));
    }

    std::uint8_t activeList(int entry) { return board().read8(addressOf("activeList") + entry); }
    std::int32_t signedWord(const std::string& symbol) { return static_cast<std::int32_t>(word(symbol)); }

    ScreenModel framedOver(const std::string& background) {
        ScreenModel m;
        m.wallpaper(mediaFile(background));
        m.box(10, 115, 310, 230, kBlack, 5);
        return m;
    }
    ScreenModel menu(int highlighted) {
        const char* backgrounds[] = {"velmoPrincipal", "playMusic", "albunes", "verFotos"};
        const char* items[] = {"Escuchar Musica!! ", "Ver Canciones", "Ver Fotos"};
        ScreenModel m = framedOver(backgrounds[highlighted]);
        for (int item = 1; item <= 3; ++item)
            m.text(20, 90 + 30 * item, item == highlighted ? kLightGray : kBlack, items[item - 1], font_, true);
        return m;
    }
    ScreenModel songScreen(int k) {
        ScreenModel m = framedOver(kSongs[k].cover);
        m.text(20, 120, kBlack, "Cancion:", font_, true);
        m.text(150, 130, kBlack, kSongs[k].title, font_, false);
        m.text(20, 160, kBlack, "Autor:", font_, true);
        m.text(120, 170, kBlack, kSongs[k].author, font_, false);
        m.text(20, 190, kBlack, "Disco:", font_, true);
        m.text(120, 210, kBlack, kSongs[k].album, font_, false);
        return m;
    }
    ScreenModel songList(int first, int last) {
        ScreenModel m = framedOver("velmoPrincipal");
        for (int i = first; i <= last; ++i) {
            const int y = 120 + 15 * (i - first);
            m.text(20, y, kBlack, std::to_string(i), font_, false);
            m.text(30, y, kBlack, ")", font_, false);
            m.text(40, y, kBlack, i < 5 ? kSongs[i].title : "", font_, false);
        }
        return m;
    }
    ScreenModel photo(int entry) {
        ScreenModel m;
        m.wallpaper(mediaFile(kPhotos[entry - 5]));
        return m;
    }
    void expectPanel(const ScreenModel& expected, const std::string& what) {
        EXPECT_EQ(differences(board().panel.grey(), expected.grey()), "") << what;
    }

    // The playback as the firmware records it.
    bool playing() { return call("iis_statuswav") != 0; }
    // Source addresses of the transfers started since write `from`.
    std::vector<std::uint32_t> transfersStarted(std::size_t from) {
        std::vector<std::uint32_t> out;
        for (const DeviceWrite& w : writesTo(BDISRC0, from))
            if (w.value != 0) out.push_back(w.value & 0x0FFFFFFF);
        return out;
    }

    // The time of the first (or last) write since `from` to `address` that `pred` accepts; 0 if none.
    template <typename Pred>
    Picos writeTime(std::uint32_t address, std::size_t from, Pred pred, bool last = false) {
        Picos at = 0;
        for (const DeviceWrite& w : writesTo(address, from)) {
            if (!pred(w.value)) continue;
            at = w.time;
            if (!last) break;
        }
        return at;
    }
    // The interface started for a DMA playback, and stopped with its requests left on.
    static bool starts(std::uint32_t iiscon) { return (iiscon & 0x3F) == 0x23; }
    static bool pauses(std::uint32_t iiscon) { return (iiscon & 0x21) == 0x20; }

    std::vector<StereoFrame> heard() const {
        std::vector<StereoFrame> all;
        for (const AudioBlock& b : board_->codec.output()) all.insert(all.end(), b.frames.begin(), b.frames.end());
        return all;
    }

    std::string sinceMark() const { return board_->console.textSince(mark_); }

    std::vector<std::uint8_t> font_;
    std::size_t mark_ = 0;
};

TEST_F(Navigation, MenuKeysShowItemOneAndForwardAndBackWrapOverTheThreeItems) {
    for (unsigned menuKey : {kMenu, kMenu2}) {
        SCOPED_TRACE("menu key " + std::to_string(menuKey));
        ASSERT_NO_FATAL_FAILURE(key(menuKey));
        expectPanel(menu(1), "menu with item 1");
        EXPECT_EQ(activeList(1), 1u);
        EXPECT_EQ(board().segs.character(), ' ');
        struct Step { unsigned key; int item; };
        for (const Step s : {Step{kForward, 2}, Step{kForward2, 3}, Step{kForward, 1}, Step{kBack, 3},
                             Step{kBack2, 2}, Step{kBack, 1}, Step{kBack2, 3}}) {
            ASSERT_NO_FATAL_FAILURE(key(s.key));
            EXPECT_EQ(signedWord("rightleftButtonsClickRegister"), s.item) << "after key " << s.key;
            expectPanel(menu(s.item), "menu with item " + std::to_string(s.item));
        }
    }
    savePicture("menu-3");
    EXPECT_EQ(sinceMark(), "");
}

TEST_F(Navigation, SelectEntersTheHighlightedItem) {
    struct Case { int item; unsigned select; };
    for (const Case c : {Case{2, kSelect}, Case{3, kSelect2}, Case{1, kSelect2}}) {
        SCOPED_TRACE("item " + std::to_string(c.item));
        ASSERT_NO_FATAL_FAILURE(key(kMenu));
        for (int i = 1; i < c.item; ++i) ASSERT_NO_FATAL_FAILURE(key(kForward));
        setWord("photoListCurrentValue", 7);
        ASSERT_NO_FATAL_FAILURE(key(c.select));
        EXPECT_EQ(word("photoListCurrentValue"), 5u) << "every item resets the photo";
        for (int e = 0; e <= 4; ++e) EXPECT_EQ(activeList(e), e == c.item + 1 ? 1u : 0u) << "activeList " << e;
        switch (c.item) {
        case 1:
            expectPanel(songScreen(0), "the song screen of song 0");
            EXPECT_EQ(board().segs.character(), '1') << "the song counted from 1";
            savePicture("song-0");
            break;
        case 2:
            expectPanel(songList(0, 4), "the song list 0 to 4");
            EXPECT_EQ(board().segs.character(), ' ');
            break;
        case 3:
            expectPanel(photo(5), "the first photo");
            EXPECT_EQ(board().segs.character(), ' ');
            break;
        }
    }
}

TEST_F(Navigation, PhotoViewerWrapsOverTheFourPhotos) {
    keys({kMenu, kForward, kForward, kSelect});
    expectPanel(photo(5), "photo 5");
    struct Step { unsigned key; int entry; };
    for (const Step s : {Step{kForward, 6}, Step{kForward2, 7}, Step{kForward, 8}, Step{kForward, 5},
                         Step{kBack, 8}, Step{kBack2, 7}}) {
        ASSERT_NO_FATAL_FAILURE(key(s.key));
        EXPECT_EQ(signedWord("photoListCurrentValue"), s.entry);
        expectPanel(photo(s.entry), "photo " + std::to_string(s.entry));
    }
    // Select enters the item the menu last highlighted again: the photos from the first.
    ASSERT_NO_FATAL_FAILURE(key(kSelect));
    expectPanel(photo(5), "photo 5 again");
    EXPECT_EQ(activeList(4), 1u);
}

TEST_F(Navigation, SongListWindowAlwaysEndsAtTheEmptyRecord) {
    keys({kMenu, kForward, kSelect});
    expectPanel(songList(0, 4), "the start-up window");
    struct Step { unsigned key; int first, last; };
    for (const Step s : {Step{kForward, 1, 5}, Step{kForward2, 2, 5}, Step{kForward, 3, 5}, Step{kForward, 4, 5},
                         Step{kForward, 5, 5}, Step{kForward, 0, 5}, Step{kForward, 1, 5}, Step{kBack, 0, 5},
                         Step{kBack2, 0, 5}}) {
        ASSERT_NO_FATAL_FAILURE(key(s.key));
        const std::string window = std::to_string(s.first) + " to " + std::to_string(s.last);
        EXPECT_EQ(signedWord("bufferIteractionSongsStart"), s.first) << window;
        EXPECT_EQ(signedWord("bufferIteractionSongsEnd"), s.last) << window;
        expectPanel(songList(s.first, s.last), "the window " + window);
    }
    savePicture("list-0-5");
    keys({kForward, kForward});
    ASSERT_NO_FATAL_FAILURE(key(kSelect));
    expectPanel(songList(2, 5), "select draws the list again with its window unchanged");
}

TEST_F(Navigation, KeysWithoutARoleChangeNothing) {
    keys({kMenu, kForward});
    const std::vector<std::uint8_t> shown = board().panel.grey();
    const std::vector<std::uint8_t> state = board().readBytes(addressOf("rightleftButtonsClickRegister"), 4);
    for (unsigned code : {0x0u, 0x3u, 0x8u, 0x9u, 0xAu, 0xDu, 0xEu, 0xFu}) {
        ASSERT_NO_FATAL_FAILURE(key(code));
        EXPECT_EQ(board().panel.grey(), shown) << "key " << code;
        EXPECT_EQ(board().readBytes(addressOf("rightleftButtonsClickRegister"), 4), state) << "key " << code;
        EXPECT_EQ(activeList(1), 1u) << "key " << code;
    }
    EXPECT_EQ(board().segs.character(), ' ');
    EXPECT_EQ(sinceMark(), "");
}

TEST_F(Navigation, KeyGoneBeforeTheScanIsLoggedAsAFailureAndDoesNothingElse) {
    keys({kMenu, kForward});
    const std::vector<std::uint8_t> shown = board().panel.grey();
    mark_ = board().console.size();
    // Released within the 30 ms key-down delay: the scan finds no key.
    ASSERT_NO_FATAL_FAILURE(key(kForward, milliseconds(10)));
    runUntilConsoleShows("\n", milliseconds(20), mark_);  // the line leaves at the console's rate
    runFor(milliseconds(20));
    EXPECT_EQ(sinceMark(), "  - KEYPAD FAILURE\r\n");
    EXPECT_EQ(board().panel.grey(), shown);
    EXPECT_EQ(word("rightleftButtonsClickRegister"), 2u);
}

TEST_F(Navigation, BeforeAnyPowerOnForwardAndBackDoNothingAndSelectPlaysSongZero) {
    keys({kForward, kBack2});
    expectPanel(ScreenModel(), "still blank");
    EXPECT_EQ(board().segs.character(), ' ');
    const std::size_t from = board().bus.writeLog().size();
    ASSERT_NO_FATAL_FAILURE(key(kSelect));
    expectPanel(songScreen(0), "the song screen of song 0");
    EXPECT_EQ(board().segs.character(), '1');
    EXPECT_EQ(transfersStarted(from), std::vector<std::uint32_t>{kSongs[0].address});
    EXPECT_TRUE(playing());
    EXPECT_EQ(sinceMark(), "");
}

TEST_F(Navigation, ForwardAndBackOnTheSongScreenChangeTheSongAndShowItsIndex) {
    keys({kMenu, kSelect});
    ASSERT_EQ(board().segs.character(), '1');
    struct Step { unsigned key; int song; };
    for (const Step s : {Step{kBack, 4}, Step{kForward, 0}, Step{kForward2, 1}, Step{kForward, 2}, Step{kBack2, 1},
                         Step{kForward, 2}, Step{kForward, 3}, Step{kForward, 4}, Step{kForward, 0}}) {
        const std::size_t from = board().bus.writeLog().size();
        ASSERT_NO_FATAL_FAILURE(key(s.key));
        const std::string what = "song " + std::to_string(s.song);
        EXPECT_EQ(signedWord("indiceDeReproduccion"), s.song) << what;
        EXPECT_EQ(board().segs.character(), static_cast<char>('0' + s.song)) << what << ", counted from 0";
        expectPanel(songScreen(s.song), what);
        EXPECT_EQ(transfersStarted(from), std::vector<std::uint32_t>{kSongs[s.song].address}) << what;
        EXPECT_TRUE(playing()) << what;
    }
    savePicture("song-0-again");
}

TEST_F(Navigation, PlayPauseTogglesAndASongChangeLeavesThePauseStateAsItWas) {
    keys({kMenu, kSelect});
    ASSERT_TRUE(playing());
    ASSERT_NO_FATAL_FAILURE(key(kSelect));
    EXPECT_FALSE(playing());
    EXPECT_EQ(word("trigerPause"), 1u);
    EXPECT_EQ(board().bus.sfrRead(IISCON, 4) & 1, 0u) << "the interface stopped";
    ASSERT_NO_FATAL_FAILURE(key(kSelect2));
    EXPECT_TRUE(playing());
    EXPECT_EQ(word("trigerPause"), 0u);
    EXPECT_EQ(board().bus.sfrRead(IISCON, 4) & 1, 1u);

    // Paused, then forward: the next song plays, and the next press only resumes.
    keys({kSelect, kForward});
    EXPECT_TRUE(playing()) << "the new song starts";
    EXPECT_EQ(word("trigerPause"), 1u);
    ASSERT_NO_FATAL_FAILURE(key(kSelect));
    EXPECT_TRUE(playing());
    EXPECT_EQ(word("trigerPause"), 0u);
    ASSERT_NO_FATAL_FAILURE(key(kSelect));
    EXPECT_FALSE(playing());
    expectPanel(songScreen(1), "the song screen stays");
}

TEST_F(Navigation, MenuKeyDuringASongLeavesItPlayingToItsEnd) {
    keys({kMenu, kSelect});
    const Picos started = board().now();
    ASSERT_NO_FATAL_FAILURE(key(kMenu));
    expectPanel(menu(1), "the menu");
    EXPECT_EQ(board().segs.character(), ' ');
    EXPECT_TRUE(playing()) << "the song plays on under the menu";
    // 100000 frames at 15625 a second: 6.4 s.
    board().runUntil(started + milliseconds(6300));
    EXPECT_TRUE(playing());
    board().runUntil(started + milliseconds(6700));
    EXPECT_FALSE(playing()) << "the end of the transfer ends the playback";
    EXPECT_EQ(board().bus.sfrRead(IISCON, 4) & 1, 0u);
    expectPanel(menu(1), "the menu stays");
}

// Entering the song screen while a playback is marked as running stops that
// one first: the keypad handler, where the end of the transfer cannot be
// taken, must not wait for it.
TEST_F(Navigation, EnteringTheSongScreenOverARunningSongRestartsItInsteadOfWaiting) {
    keys({kMenu, kSelect, kForward});  // song 1 playing
    ASSERT_TRUE(playing());
    ASSERT_NO_FATAL_FAILURE(key(kMenu));
    std::size_t from = board().bus.writeLog().size();
    ASSERT_NO_FATAL_FAILURE(key(kSelect));
    expectPanel(songScreen(1), "song 1 from the menu, while it was still running");
    EXPECT_EQ(board().segs.character(), '2');
    EXPECT_EQ(transfersStarted(from), std::vector<std::uint32_t>{kSongs[1].address});
    EXPECT_TRUE(playing());

    // The other way to a running mark: a resume after the song's end.
    runFor(milliseconds(6600));
    ASSERT_FALSE(playing());
    keys({kSelect, kSelect});
    ASSERT_TRUE(playing()) << "marked as running although nothing moves";
    ASSERT_NO_FATAL_FAILURE(key(kMenu));
    from = board().bus.writeLog().size();
    ASSERT_NO_FATAL_FAILURE(key(kSelect));
    expectPanel(songScreen(1), "song 1 again");
    EXPECT_EQ(transfersStarted(from), std::vector<std::uint32_t>{kSongs[1].address});
    EXPECT_EQ(sinceMark(), "");
}

TEST_F(Navigation, AfterAPowerOnOverASongForwardStepsTheMenuWhileSelectPauses) {
    keys({kMenu, kSelect});
    board().inputs.hold(Input::LeftButton, board().now() + milliseconds(1), milliseconds(100));
    runFor(milliseconds(2500));  // the splash for 2 s, then the menu with nothing highlighted
    expectPanel(menu(0), "the menu after the power-on");
    ASSERT_EQ(activeList(1), 1u);
    ASSERT_EQ(activeList(2), 1u);
    ASSERT_NO_FATAL_FAILURE(key(kForward));
    expectPanel(menu(2), "forward steps the menu from item 1");
    EXPECT_TRUE(playing());
    ASSERT_NO_FATAL_FAILURE(key(kSelect));
    EXPECT_FALSE(playing()) << "select still pauses the song";
    EXPECT_EQ(word("trigerPause"), 1u);
    expectPanel(menu(2), "the menu stays");
}

// The end of a song's transfer comes while a select key is held, so its
// interrupt waits behind the keypad handler; the key then pauses the song
// with the song's last half-words still in the FIFO. The end interrupt, taken
// after, finds a stopped interface whose FIFO will not drain: it must still
// end the playback at once and leave the board answering.
TEST_F(Navigation, APauseRightAfterTheEndOfTheTransferLeavesTheBoardAnswering) {
    constexpr Picos kFifoTime = 4 * kFrame;  // 8 half-words
    // From a reference run: how long after its start the song's last unit
    // goes to the FIFO, and how long after a key's release the pause comes.
    std::size_t from = board().bus.writeLog().size();
    ASSERT_NO_FATAL_FAILURE(key(kSelect));  // no screen yet: song 0 plays
    const Picos started = writeTime(IISCON, from, starts);
    ASSERT_NE(started, 0);
    ASSERT_NO_FATAL_FAILURE(runFor(milliseconds(6600)));
    ASSERT_FALSE(playing());
    const Picos transferTime = writeTime(IISFIF, from, [](std::uint32_t) { return true; }, true) - started;
    from = board().bus.writeLog().size();
    const Picos released = board().now() + milliseconds(1) + milliseconds(40);
    ASSERT_NO_FATAL_FAILURE(key(kSelect));
    const Picos pauseDelay = writeTime(IISCON, from, pauses) - released;
    ASSERT_GT(pauseDelay, milliseconds(90)) << "the pause comes after the key-up delay";

    SetUp();
    from = board().bus.writeLog().size();
    ASSERT_NO_FATAL_FAILURE(key(kSelect));
    const Picos endRequest = writeTime(IISCON, from, starts) + transferTime;
    const Picos pressAt = endRequest - milliseconds(500);
    board().inputs.hold(keyInput(kSelect), pressAt, endRequest + microseconds(100) - pauseDelay - pressAt);
    ASSERT_NO_FATAL_FAILURE(runFor(endRequest + milliseconds(200) - board().now()));

    // The case itself: the end request while the key was down, the pause
    // 100 us after it, with half-words still queued.
    const Picos lastUnit = writeTime(IISFIF, from, [](std::uint32_t) { return true; }, true);
    const std::size_t afterPress = [&] {
        const auto& log = board().bus.writeLog();
        std::size_t i = from;
        while (i < log.size() && log[i].time < pressAt) ++i;
        return i;
    }();
    const Picos pausedAt = writeTime(IISCON, afterPress, pauses);
    ASSERT_EQ(lastUnit, endRequest) << "the transfer ended when the reference run's did";
    ASSERT_GT(pausedAt, lastUnit);
    ASSERT_LT(pausedAt - lastUnit, kFifoTime) << "the pause came after the FIFO had drained";
    EXPECT_NEAR(toSeconds(pausedAt - lastUnit), 100e-6, 20e-6);
    EXPECT_EQ(word("trigerPause"), 1u);

    // The end interrupt has been taken and the board answers the next key.
    EXPECT_FALSE(playing());
    EXPECT_EQ(board().bus.sfrRead(INTPND, 4) & BIT_BDMA0, 0u) << "the end interrupt is still pending";
    EXPECT_EQ(board().bus.sfrRead(IISCON, 4) & 1, 0u);
    ASSERT_NO_FATAL_FAILURE(key(kMenu));
    expectPanel(menu(1), "the menu");
    EXPECT_EQ(sinceMark(), "");
}

// A paused song keeps its transfer halted on the channel and its next
// half-words in the FIFO. Entered again from the menu, the song starts from
// its first frame, left then right, on a channel stopped before it is set up.
TEST_F(Navigation, APausedSongEnteredAgainFromTheMenuStartsFromItsFirstFrame) {
    struct Case {
        const char* what;
        std::vector<unsigned> toSong;
        int song;
    };
    const Case cases[] = {
        {"song 0 from the menu", {kMenu, kSelect}, 0},
        {"song 2, reached with forward", {kMenu, kSelect, kForward, kForward}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        for (unsigned k : c.toSong) ASSERT_NO_FATAL_FAILURE(key(k));
        ASSERT_NO_FATAL_FAILURE(runFor(milliseconds(300)));
        ASSERT_NO_FATAL_FAILURE(key(kSelect));
        ASSERT_FALSE(playing()) << "paused";
        ASSERT_NO_FATAL_FAILURE(key(kMenu));
        board().codec.clearOutput();
        const std::size_t from = board().bus.writeLog().size();
        ASSERT_NO_FATAL_FAILURE(key(kSelect));
        expectPanel(songScreen(c.song), "the song screen");
        EXPECT_TRUE(playing());
        ASSERT_NO_FATAL_FAILURE(runFor(milliseconds(250)));

        const std::vector<StereoFrame> song = framesOf(mediaFile(kSongs[c.song].samples));
        const std::vector<StereoFrame> got = heard();
        ASSERT_GE(got.size(), 3000u);
        const auto [differs, _] = std::mismatch(got.begin(), got.end(), song.begin());
        EXPECT_EQ(differs, got.end()) << "frame " << (differs - got.begin()) << " is not the song's";

        std::vector<std::uint32_t> counts;
        for (const DeviceWrite& w : writesTo(BDICNT0, from)) counts.push_back(w.value);
        ASSERT_FALSE(counts.empty());
        EXPECT_NE(counts.back() & kBdicntEnable, 0u) << "the new transfer is started last";
        EXPECT_TRUE(std::any_of(counts.begin(), counts.end() - 1, [](std::uint32_t v) { return (v & kBdicntEnable) == 0; }))
            << "the halted channel is stopped before the new transfer is set up";
        TearDown();
    }
}

// A key pressed and let go while the push-button handler runs leaves its
// request pending; served with every key up, it is answered as a key the scan
// missed, so the power-on that the button asked for goes ahead at once.
TEST_F(Navigation, AKeyTappedWhileTheButtonHandlerRunsIsAnsweredAtOnce) {
    const Picos t0 = board().now();
    board().inputs.hold(Input::LeftButton, t0 + milliseconds(100), seconds(1));
    board().inputs.hold(keyInput(kForward), t0 + milliseconds(400), milliseconds(100));
    // The button's handler ends 100 ms after the release; the splash lasts 2 s.
    ASSERT_NO_FATAL_FAILURE(runFor(milliseconds(100) + seconds(1) + milliseconds(100) + milliseconds(2300)));
    EXPECT_NE(sinceMark().find("  - KEYPAD FAILURE\r\n"), std::string::npos) << sinceMark();
    EXPECT_NE(sinceMark().find("\r\n1) Vuzo encendido:\r\n"), std::string::npos) << sinceMark();
    expectPanel(menu(0), "the menu after the power-on");
    ASSERT_NO_FATAL_FAILURE(key(kForward));
    expectPanel(menu(2), "forward steps the menu");
    const std::string log = sinceMark();
    const std::size_t failure = log.find("KEYPAD FAILURE");
    EXPECT_EQ(log.find("KEYPAD FAILURE", failure + 1), std::string::npos) << "one failure line:\n" << log;
}

}  // namespace
}  // namespace vuzo::testing

namespace vuzo::testing {
namespace {

// A key pressed with contact bounce just as the push-button handler returns:
// its request is served while the contact still chatters, so the first scans
// may find every key up. The handler must look again for as long as the
// contact may take to settle, and answer the press once, not as a failure.
TEST_F(Navigation, AKeyBouncingRightAfterTheButtonHandlerIsAnsweredOnce) {
    const Picos starts[] = {milliseconds(1250), milliseconds(1250) + microseconds(3),
                            milliseconds(1250) + microseconds(7)};
    const Picos bounces[] = {milliseconds(1), milliseconds(2), milliseconds(3)};
    const std::uint64_t seeds[] = {1, 2, 3};
    for (Picos start : starts)
        for (Picos bounce : bounces)
            for (std::uint64_t seed : seeds) {
                SCOPED_TRACE("key 1 at " + formatTime(start) + ", bounce " + formatTime(bounce) + ", seed " +
                             std::to_string(seed));
                SetUp();
                ASSERT_LT(board().now(), seconds(1)) << "the boot ends before the presses";
                board().inputs.setBounce(keyInput(kMenu), Bounce{bounce, seed});
                board().inputs.hold(Input::RightButton, seconds(1), milliseconds(150));
                board().inputs.hold(keyInput(kMenu), start, milliseconds(200));
                ASSERT_NO_FATAL_FAILURE(runFor(seconds(2) - board().now()));
                EXPECT_EQ(sinceMark().find("FAILURE"), std::string::npos) << sinceMark();
                expectPanel(menu(1), "the menu the key asked for");
                TearDown();
            }
}

}  // namespace
}  // namespace vuzo::testing
