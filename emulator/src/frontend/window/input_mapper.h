// What the PC's keyboard and mouse do to the board. Each of the board's 18
// inputs has one PC key: the keypad's keys the key of their own label (0..9,
// A..F), the push buttons the Left and Right arrow keys. A mouse button held
// on a key or button of the drawn board holds that input. The window's own
// commands sit on keys the board does not use: P, F12, W, F5, F9, Escape.
#pragma once

#include <SDL.h>

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "board/inputs.h"
#include "frontend/window/layout.h"

namespace vuzo {

struct KeyBinding {
    SDL_Keycode key;
    Input input;
    std::string_view label;  // as the legend names the PC key
};

const std::array<KeyBinding, kInputCount>& keyBindings();
std::optional<Input> inputForKey(SDL_Keycode key);
std::string_view pcKeyLabel(Input input);

enum class WindowCommand { TogglePause, SavePanelPng, SaveWav, SaveState, LoadState, Quit };
std::optional<WindowCommand> commandForKey(SDL_Keycode key);

struct InputChange {
    Input input;
    bool down;
    bool operator==(const InputChange&) const = default;
};

// Turns SDL events into presses and releases. An input held by both a key
// and the mouse is released when the last of them lets go; key repeats do
// nothing.
class InputMapper {
public:
    std::vector<InputChange> handle(const SDL_Event& event, const Layout& layout);
    // Lets go of everything held (the window lost the focus).
    std::vector<InputChange> releaseAll();

private:
    void hold(Input input, std::vector<InputChange>& out);
    void letGo(Input input, std::vector<InputChange>& out);

    std::array<unsigned, kInputCount> holders_{};
    std::array<bool, kInputCount> keyHeld_{};
    std::optional<Input> mouseHeld_;
};

}  // namespace vuzo
