// The window module's side of window_app.h (see window_module.h).
#include "frontend/window/window_app.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string_view>
#include <chrono>
#include <optional>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <variant>

#include "frontend/command_monitor.h"
#include "frontend/script_player.h"
#include "frontend/wav_file.h"
#include "frontend/window/audio_output.h"
#include "frontend/window/board_view.h"
#include "frontend/window/console_input.h"
#include "frontend/window/input_mapper.h"
#include "frontend/window/layout.h"
#include "frontend/window/quiet_stderr.h"
#include "frontend/window/window_module.h"

namespace vuzo {

namespace {

// Runs the emulated board in an SDL window at wall-clock speed and hands that ability out as a
// table of function pointers. One loop does the work: it drains window events, serves the debugger
// and the monitor, emulates up to the board time the wall clock asks for, feeds the audio and
// draws when a frame is due. Pacing rests on a pair of anchors, one wall time and one board time,
// which are taken again whenever the board is held, released or moved to another time. A stop
// request arrives through an atomic flag that the loop reads once a pass.
constexpr Picos kSlice = milliseconds(5);
// Behind the wall clock by more than this, the board drops the difference
// rather than racing to catch up.
constexpr Picos kMostLag = milliseconds(100);
// About 60 frames a second. It also bounds how long one pass of the loop may emulate, so a slow
// host still gets to its events.
constexpr auto kFrame = std::chrono::microseconds(16'667);
// While the board shows nothing new but its clock, the window is drawn this
// often: drawing every frame would cost far more than the waiting board.
constexpr auto kIdleFrame = std::chrono::milliseconds(500);

// Decides whether a new frame is worth drawing. The board's clock is left out on purpose, since it
// would make two snapshots differ each time. Anything else left out reaches the window with the
// idle redraw, up to 500 ms late, so a newly drawn state that should show at once belongs here.
bool sameOnScreen(const BoardSnapshot& a, const BoardSnapshot& b) {
    return a.panel == b.panel && a.panelLit == b.panelLit && a.litSegments == b.litSegments && a.leds == b.leds &&
           a.held == b.held && a.paused == b.paused &&
           a.heldByDebugger == b.heldByDebugger && a.playerOff == b.playerOff;
}

// Set by requestStop and cleared by the loop's exchange, so one request ends one run. A request
// made before the loop starts is kept and ends it in its first pass.
std::atomic<bool> stopRequested{false};

using Clock = std::chrono::steady_clock;

// "vuzo-panel-1.png", "vuzo-panel-2.png", ...: the first name not taken in
// `folder`, which is made if it is not there.
std::string freeName(const std::filesystem::path& folder, const std::string& stem, const std::string& extension) {
    std::error_code ignored;  // a folder that cannot be made fails the write, which says so
    std::filesystem::create_directories(folder, ignored);
    // Takes the lowest free number, not one past the highest: with 1 and 3 present the answer is
    // 2.
    for (unsigned n = 1;; ++n) {
        const std::filesystem::path name = folder / (stem + "-" + std::to_string(n) + extension);
        if (!std::filesystem::exists(name)) return name.string();
    }
}

// The saves' folder as the legend shows it: from the current folder if it
// lies inside it.
std::string shownFolder(const std::filesystem::path& folder) {
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error).lexically_normal();
    if (!error) {
        // With /home/u as the current folder, /home/u/saves becomes "saves", while /tmp/x becomes
        // "../../tmp/x" and is shown in full instead. The test looks at the whole first component,
        // so a folder named "..saves" still counts as inside.
        const std::filesystem::path inside = absolute.lexically_relative(here);
        if (!inside.empty() && *inside.begin() != "..") return inside.string();
    }
    return absolute.string();
}

// Owns the SDL objects of one run. The pointers may be null at any stage of opening, so an
// exception halfway through still releases what was made so far.
struct SdlWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0, textureHeight = 0;

    // Goes in the reverse order of creation: the texture belongs to the renderer and the renderer
    // to the window. SDL_Quit comes last because it shuts down the video subsystem the others
    // need.
    ~SdlWindow() {
        if (texture != nullptr) SDL_DestroyTexture(texture);
        if (renderer != nullptr) SDL_DestroyRenderer(renderer);
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    // Puts the image on screen, keeping one streaming texture across frames and making a new one
    // when the image's size changes. The copy has no rectangles, so the image fills the window.
    void show(const RgbaImage& image) {
        if (texture == nullptr || textureWidth != image.width || textureHeight != image.height) {
            if (texture != nullptr) SDL_DestroyTexture(texture);
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, image.width,
                                        image.height);
            // The pointer is null when this throws, so the destructor does not destroy the old
            // texture a second time.
            if (texture == nullptr) throw std::runtime_error(std::string("SDL_CreateTexture: ") + SDL_GetError());
            textureWidth = image.width;
            textureHeight = image.height;
        }
        // The pitch is the length of one row in bytes: four per RGBA pixel, with no padding
        // between rows.
        SDL_UpdateTexture(texture, nullptr, image.bytes.data(), image.width * 4);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    }
};

// What the user would look at to see the window, for a message that says
// why it cannot be shown.
std::string displayNamed() {
    // A variable that is set but empty counts as unset. With both set, the result reads like
    // "DISPLAY=:0 or WAYLAND_DISPLAY=wayland-0"; with neither, it is empty and the caller words
    // its message differently.
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string named;
    if (x != nullptr && *x != 0) named = std::string("DISPLAY=") + x;
    if (wayland != nullptr && *wayland != 0) named += (named.empty() ? "" : " or ") + std::string("WAYLAND_DISPLAY=") + wayland;
    return named;
}

// SDL falls back to drivers that show nothing anyone sees (offscreen, a
// dummy, a bare framebuffer) when no display answers: only a desktop's
// counts, unless the user chose a driver by SDL_VIDEODRIVER.
bool showsOnADesktop(std::string_view driver) {
    // A driver the user named is accepted whatever it is, so a run on the dummy driver is possible
    // when asked for.
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (chosen != nullptr && *chosen != 0) return true;
    return driver == "x11" || driver == "wayland" || driver == "cocoa" || driver == "windows";
}

// Tries to start SDL's video and returns an empty string on success, with the subsystem left
// running for the window. On failure it gives the subsystem back and returns one line holding both
// the display tried and SDL's own reason.
std::string videoUnavailable() {
    std::string why;
    std::optional<QuietStderr> quiet(std::in_place);
    const int failed = SDL_InitSubSystem(SDL_INIT_VIDEO);
    // Standard error comes back as soon as the attempt is over, before anything that may need to
    // print.
    quiet.reset();
    if (failed != 0) {
        // Copied into a string before the calls below, which may change SDL's error text.
        why = SDL_GetError();
    } else {
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver == nullptr || !showsOnADesktop(driver))
            why = std::string("SDL found only its '") + (driver != nullptr ? driver : "?") + "' video driver";
    }
    if (why.empty()) return {};
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    const std::string display = displayNamed();
    return "cannot open a window: " +
           (display.empty() ? std::string("no display (DISPLAY and WAYLAND_DISPLAY are unset)")
                            : "no display answers at " + display) +
           " (" + why + ")";
}

// The largest whole scale of the design that fits the screen's usable area.
int largestScaleOnScreen() {
    // When the bounds cannot be had, 8 serves as the limit. Otherwise whole division rounds down
    // and the tighter side decides: room for 3.9 designs across and 2.1 down gives 2. A screen
    // smaller than the design still gets 1.
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return 8;
    return std::max(1, std::min(usable.w / Layout::kDesignWidth, usable.h / Layout::kDesignHeight));
}

// One atomic store and nothing else, as a signal handler requires. Relaxed order is enough because
// no other data travels with the flag.
void requestStop() { stopRequested.store(true, std::memory_order_relaxed); }

std::string unavailableReason() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Kept open when it works: an X server may reset when its last client
    // goes, and would then turn the window away a moment later.
    return videoUnavailable();
}

// Opens the window, runs the loop until something ends it and reports how it ended. Failure to
// open the video, the window or the renderer throws std::runtime_error; failed saves and loads are
// printed and the run goes on.
WindowRun runInWindow(Board& board, Picos end, const Script* script, const ScriptLog& log,
                      const WindowOptions& options) {
    GdbServer* const debugger = options.debugger;
    int scale = options.scale;
    const std::string savesShown = shownFolder(options.saves);
    CommandMonitor* const monitor = options.monitor;
    // Holds the session made here when the caller brings none. It is declared before the reference
    // that may point into it and lives to the end of the run.
    std::optional<LiveSession> own;
    LiveSession& session = options.session != nullptr ? *options.session : own.emplace(board, nullptr);
    // Ctrl-C stays with the runner's handler, which ends the loop through requestWindowStop.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (const std::string why = videoUnavailable(); !why.empty()) throw std::runtime_error(why);
    // Declared before the audio output, so it is destroyed after it and SDL_Quit comes when the
    // audio is already gone.
    SdlWindow sdl;
    scale = std::max(1, scale);
    if (const int fits = largestScaleOnScreen(); scale > fits) {
        std::fprintf(stderr, "vuzo-emu: --scale %d does not fit the screen; using %d\n", scale, fits);
        scale = fits;
    }
    sdl.window = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  Layout::kDesignWidth * scale, Layout::kDesignHeight * scale,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (sdl.window == nullptr) throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
    SDL_SetWindowMinimumSize(sdl.window, Layout::kDesignWidth, Layout::kDesignHeight);
    sdl.renderer = SDL_CreateRenderer(sdl.window, -1, 0);
    if (sdl.renderer == nullptr) throw std::runtime_error(std::string("SDL_CreateRenderer: ") + SDL_GetError());
    // Shown only now: a renderer may have the window made again with another
    // visual, and a window that is shown once is the one a user (or a tool
    // looking for it) finds.
    SDL_ShowWindow(sdl.window);

    // The size is read back because the window may not have got the one it asked for, and the
    // layout has to match the real one for drawing and for mouse positions.
    int width = 0, height = 0;
    SDL_GetWindowSize(sdl.window, &width, &height);
    Layout layout = layoutFor(width, height);
    InputMapper mapper;
    AudioOutput audio(board.now());
    ConsoleInput typed;
    std::optional<ScriptPlayer> player;
    if (script != nullptr) player.emplace(board, *script, log, options.onScreenshot);

    WindowRun run;
    // Three separate reasons to hold the board, which runs when none of them is set. Resuming from
    // one therefore does not undo another.
    bool paused = false;
    bool heldByDebugger = false;  // a debugger has the board stopped
    bool heldByMonitor = false;   // the monitor's pause
    RgbaImage image;
    PanelWatch panelWatch;
    // The board should be at boardAnchor plus the wall time passed since wallAnchor. Both must be
    // taken again together after a hold or a jump: otherwise a 10 s pause would look like 10 s of
    // lag, of which 9.9 s would be counted as lost.
    Clock::time_point wallAnchor = Clock::now();
    Picos boardAnchor = board.now();
    Clock::time_point nextFrame = wallAnchor;
    // The last snapshot drawn. Emptying it forces a redraw at the next frame.
    std::optional<BoardSnapshot> shown;
    Clock::time_point shownAt = wallAnchor;

    // Inputs go through the session rather than straight to the board, since the session may be
    // recording them.
    const auto apply = [&](const std::vector<InputChange>& changes) {
        for (const InputChange& c : changes) c.down ? session.press(c.input) : session.release(c.input);
    };
    const auto command = [&](WindowCommand c) {
        switch (c) {
            case WindowCommand::TogglePause:
                paused = !paused;
                wallAnchor = Clock::now();
                boardAnchor = board.now();
                std::fprintf(stderr, "\nvuzo-emu: %s at %.3f s of board time\n", paused ? "paused" : "resumed",
                             toSeconds(board.now()));
                break;
            case WindowCommand::SavePanelPng: {
                const std::string name = freeName(options.saves, "vuzo-panel", ".png");
                try {
                    board.panel.savePng(name);
                    std::fprintf(stderr, "\nvuzo-emu: saved the panel as %s\n", name.c_str());
                } catch (const InputError& e) {
                    std::fprintf(stderr, "\nvuzo-emu: %s\n", e.what());
                }
                break;
            }
            case WindowCommand::SaveWav: {
                const std::string name = freeName(options.saves, "vuzo-sound", ".wav");
                try {
                    // The codec keeps the last few minutes of a long session.
                    const auto& kept = board.codec.output();
                    // The sound is whole if no frame was dropped. An empty list counts as whole
                    // too, which keeps front() from being called on it.
                    const bool whole = board.codec.outputFramesDropped() == 0 || kept.empty();
                    // A whole recording starts its timeline at board time 0, a shortened one at
                    // the first block still kept. Both end at the present board time.
                    const WavTimeline timeline{whole ? 0 : kept.front().start, board.now()};
                    const WavWritten wav = writeWav(name, kept, &timeline);
                    std::fprintf(stderr, "\nvuzo-emu: saved the sound %s as %s (%.3f s)\n",
                                 whole ? "since power-up" : "of the last minutes", name.c_str(),
                                 static_cast<double>(wav.frames) / wav.rateHz);
                } catch (const InputError& e) {
                    std::fprintf(stderr, "\nvuzo-emu: %s\n", e.what());
                }
                break;
            }
            case WindowCommand::SaveState: {
                const std::string name = freeName(options.saves, "vuzo-state", ".state");
                try {
                    const StateFileInfo saved = session.saveState(name);
                    std::fprintf(stderr, "\nvuzo-emu: saved the board at %.3f s as %s (F9 loads it)\n",
                                 toSeconds(saved.boardTime), name.c_str());
                } catch (const InputError& e) {
                    std::fprintf(stderr, "\nvuzo-emu: %s\n", e.what());
                }
                break;
            }
            case WindowCommand::LoadState: {
                if (session.lastState().empty()) {
                    std::fprintf(stderr, "\nvuzo-emu: no state to load yet: F5 saves one\n");
                    break;
                }
                try {
                    const StateFileInfo loaded = session.loadState(session.lastState());
                    std::fprintf(stderr, "\nvuzo-emu: loaded %s: the board at %.3f s\n", session.lastState().c_str(),
                                 toSeconds(loaded.boardTime));
                    // Loading moves board time, often backwards: going from 60 s to a state at 3 s
                    // with the old anchors would put the target 57 s ahead. The audio restarts at
                    // the new time and the next frame is drawn afresh. A load that throws skips
                    // all of this and leaves the pacing as it was.
                    wallAnchor = Clock::now();
                    boardAnchor = board.now();
                    audio.restart(board.now());
                    shown.reset();
                } catch (const InputError& e) {
                    std::fprintf(stderr, "\nvuzo-emu: %s\n", e.what());
                }
                break;
            }
            case WindowCommand::Quit: run.closed = true; break;
        }
    };

    // Unlike a break, this lets the pass finish, so the last sound is fed and the final picture is
    // drawn.
    bool stopped = false;
    bool behind = false;  // the board has not caught up with the wall clock
    // Board time the host could not run in real time and the wall clock went
    // on without (the sound lags by it, the picture too), and how often.
    Picos fellBehind = 0;
    unsigned fellBehindTimes = 0;
    while (!stopped && !run.closed) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) {
                run.closed = true;
            } else if (event.type == SDL_WINDOWEVENT) {
                if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    SDL_GetWindowSize(sdl.window, &width, &height);
                    layout = layoutFor(width, height);
                } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                    // The key releases that follow go to another window, so without this a key
                    // held during the switch would stay down on the board.
                    apply(mapper.releaseAll());
                }
            } else if (event.type == SDL_KEYDOWN && !event.key.repeat && commandForKey(event.key.keysym.sym)) {
                // Repeats are kept away from here, so holding F5 down saves one state rather than
                // a row of them.
                command(*commandForKey(event.key.keysym.sym));
            } else {
                apply(mapper.handle(event, layout));
            }
        }
        // Reading and clearing in one step loses no request that arrives in between and leaves the
        // flag clear for a later run.
        if (stopRequested.exchange(false)) {
            run.stop = StopReason::ExternalStop;
            break;
        }
        if (const std::string text = typed.take(); !text.empty()) session.type(text);

        if (debugger != nullptr) {
            // Served while the board is held too, since that is when the debugger has to be able
            // to let it go on.
            const GdbServer::Control control = debugger->service();
            if (control == GdbServer::Control::EndRun) {
                run.stop = StopReason::ExternalStop;
                break;
            }
            const bool held = control == GdbServer::Control::Hold;
            // Anchors move when the hold begins or ends. If takeStop has already set the flag
            // below, a Hold here changes nothing, and the release takes the new anchors.
            if (held != heldByDebugger) {
                heldByDebugger = held;
                wallAnchor = Clock::now();
                boardAnchor = board.now();
            }
        }

        if (monitor != nullptr) {
            // Counted before and after the service call, because a monitor command may load a
            // state without changing whether the board is held.
            const unsigned loads = session.loads();
            const CommandMonitor::Control control = monitor->service(0);
            if (control == CommandMonitor::Control::Quit) {
                run.stop = StopReason::ExternalStop;
                break;
            }
            const bool held = control == CommandMonitor::Control::Hold;
            if (held != heldByMonitor || session.loads() != loads) {
                heldByMonitor = held;
                wallAnchor = Clock::now();
                boardAnchor = board.now();
            }
            if (session.loads() != loads) {
                audio.restart(board.now());
                shown.reset();
            }
        }

        behind = false;
        if (!paused && !heldByDebugger && !heldByMonitor) {
            const Clock::time_point sliceStart = Clock::now();
            // Nanoseconds times 1000 are picoseconds: 20 ms of wall time adds 20,000,000,000 to
            // the anchor.
            Picos target = boardAnchor + static_cast<Picos>(
                                             std::chrono::duration_cast<std::chrono::nanoseconds>(sliceStart - wallAnchor)
                                                 .count()) * 1000;
            // With the board at 1000 ms and a target of 1250 ms, the target is cut to 1100 ms and
            // 150 ms are counted as lost. Moving the anchor back by the same 150 ms keeps the next
            // pass from asking for them again.
            if (target > board.now() + kMostLag) {
                fellBehind += target - (board.now() + kMostLag);
                ++fellBehindTimes;
                boardAnchor -= target - (board.now() + kMostLag);
                target = board.now() + kMostLag;
            }
            target = std::min(target, end);
            // Emulates no longer than a frame at a time, so events and drawing keep their pace.
            while (board.now() < target && Clock::now() - sliceStart < kFrame) {
                Picos next = std::min(target, board.now() + kSlice);
                // The player's next step also ends the slice, so it acts at its exact board time.
                // A step already overdue gives the present time, not an earlier one; the board
                // then does not run and act() follows at once.
                if (player) next = std::min(next, std::max(player->nextTime(), board.now()));
                if (next > board.now()) {
                    run.stop = board.runUntil(next);
                    // A stop the debugger takes over becomes a hold. The reason is put back to
                    // TimeReached because any other value would end the whole run below.
                    if (debugger != nullptr && debugger->takeStop(run.stop)) {
                        run.stop = StopReason::TimeReached;
                        heldByDebugger = true;
                        break;
                    }
                    if (run.stop != StopReason::TimeReached) break;
                }
                if (player) {
                    player->act();
                    if (player->finished()) break;
                }
            }
            // True when the frame's worth of host time ran out first. The loop then skips its
            // sleep and goes straight on.
            behind = board.now() < target;
            if (run.stop != StopReason::TimeReached || board.now() >= end || (player && player->finished()))
                stopped = true;
        }
        // Called during a hold as well; the last argument then is false. It reads the flags
        // afresh, so a debugger stop taken in this very pass already counts.
        audio.feed(board.codec.output(), board.codec.outputFramesDropped(), board.now(),
                   !paused && !heldByDebugger && !heldByMonitor);

        const Clock::time_point now = Clock::now();
        if (now >= nextFrame || stopped) {
            BoardSnapshot snapshot = snapshotOf(board);
            snapshot.paused = paused || heldByMonitor;
            snapshot.heldByDebugger = heldByDebugger;
            // Asked once for each frame that is due, even if the frame then turns out not to need
            // drawing.
            snapshot.playerOff = panelWatch.showsNothing(board);
            snapshot.savesTo = savesShown;
            if (!shown || !sameOnScreen(*shown, snapshot) || now - shownAt >= kIdleFrame || stopped) {
                renderBoardInto(image, snapshot, layout);
                sdl.show(image);
                shown = std::move(snapshot);
                shownAt = now;
            }
            // A frame due at 100 ms and handled at 102 ms puts the next at 116.7 ms, which keeps
            // the rhythm. One handled at 150 ms makes the next due at once, without a burst for
            // the frames missed.
            nextFrame = std::max(nextFrame + kFrame, now);
        }
        // Sleep until the next slice is due or the next frame, whichever comes first.
        if (!behind) std::this_thread::sleep_until(std::min(nextFrame, Clock::now() + std::chrono::milliseconds(5)));
    }
    // The script gets its result however the loop ended, the user closing the window included.
    if (player) run.script = player->result(run.stop);
    // Nothing is said after a run that kept up, and the log function itself may be empty.
    if ((fellBehindTimes > 0 || audio.ranDry() > 0) && log) {
        char text[240];
        std::snprintf(text, sizeof text,
                      "the host fell behind the wall clock: the audio device ran dry %u times, and %.0f ms of board "
                      "time ran late by more than %.0f ms (the sound lags by as much)",
                      audio.ranDry(), toSeconds(fellBehind) * 1e3, toSeconds(kMostLag) * 1e3);
        log(text);
    }
    return run;
}

}  // namespace

}  // namespace vuzo

extern "C" const vuzo::WindowModule* vuzo_window_module() {
    // The table is static, so the pointer stays good after the call and the program can keep it.
    // The order of the entries is that of WindowModule's fields.
    static const vuzo::WindowModule module{&vuzo::unavailableReason, &vuzo::runInWindow, &vuzo::requestStop};
    return &module;
}
