// vuzo-emu --window: the board in an SDL2 window, in real time. The loop
// emulates in slices of kSlice board time, paced by the wall clock, draws
// about 60 times a second and sleeps in between, so the window stays
// responsive; pausing stops board time. Sound goes to the PC's audio device,
// the keyboard and the mouse work the board's keys and buttons, and what is
// typed in the terminal goes to the board's console.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "board/s3cev40.h"
#include "frontend/live_session.h"
#include "frontend/run_options.h"
#include "frontend/script.h"

namespace vuzo {

class CommandMonitor;

inline constexpr const char* kWindowTitle = "Vuzo — S3CEV40";

struct WindowRun {
    StopReason stop = StopReason::TimeReached;
    bool closed = false;  // the user closed the window (or pressed Escape)
    std::optional<ScriptResult> script;
};

struct WindowOptions {
    int scale = 2;                 // the window's first size, in multiples of the design
    std::filesystem::path saves;   // where F12 and W save (made when first needed)
    GdbServer* debugger = nullptr; // served every frame: while it holds the board, the window shows it paused
    ScriptLog onScreenshot;        // told the name of each screenshot the script saves
    // The user's inputs, and the states saved (F5) and loaded (F9), go
    // through it (null: one of the window's own, recording nothing).
    LiveSession* session = nullptr;
    CommandMonitor* monitor = nullptr;  // served every frame too: its pause holds the board as the window's does
};

// Runs `board` in a window until board time `end` (kNever: until closed),
// the script's end, an interrupt (requestWindowStop) or a fault in strict
// mode. The window names its saves' folder under the panel.
WindowRun runWindow(Board& board, Picos end, const Script* script, const ScriptLog& log,
                    const WindowOptions& options);

// Empty if a window can be shown; otherwise one line naming the cause
// ("cannot open a window: no display answers at DISPLAY=:99 (...)"). The
// display stays open for the runWindow that follows.
std::string windowUnavailableReason();

// Safe to call from a signal handler: ends runWindow's loop.
void requestWindowStop();

}  // namespace vuzo
