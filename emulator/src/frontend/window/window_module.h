// The window lives in a module of its own (libvuzo-window.so, beside
// vuzo-emu) that the runner loads only for --window: a headless run then
// neither links nor loads SDL and the display and sound libraries it
// brings. The module's one entry point hands over this table; the module
// takes everything else (the board, scripts, WAV files) from the program.
#pragma once

#include <string>

#include "frontend/window/window_app.h"

namespace vuzo {

struct WindowModule {
    std::string (*unavailableReason)();
    WindowRun (*run)(Board& board, Picos end, const Script* script, const ScriptLog& log,
                     const WindowOptions& options);
    void (*requestStop)();  // safe in a signal handler
};

inline constexpr const char* kWindowModuleFile = "libvuzo-window.so";
inline constexpr const char* kWindowModuleEntry = "vuzo_window_module";

}  // namespace vuzo

extern "C" const vuzo::WindowModule* vuzo_window_module();
