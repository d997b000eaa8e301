/*
 * Turns SDL key and mouse events into presses and releases of the board's inputs. One input can be
 * held by a PC key and the mouse at once, so holders are counted and a change is reported only
 * when the count leaves or reaches zero. keyHeld_ and mouseHeld_ remember who holds what, so that
 * each holder is counted once and let go once. Window commands are looked up separately and do not
 * touch this state.
 */
#include "frontend/window/input_mapper.h"

namespace vuzo {

// Both lookups search this table from the front, so a key or input entered twice would find its
// first entry.
const std::array<KeyBinding, kInputCount>& keyBindings() {
    static const std::array<KeyBinding, kInputCount> bindings{{
        {SDLK_0, Input::Key0, "0"}, {SDLK_1, Input::Key1, "1"}, {SDLK_2, Input::Key2, "2"},
        {SDLK_3, Input::Key3, "3"}, {SDLK_4, Input::Key4, "4"}, {SDLK_5, Input::Key5, "5"},
        {SDLK_6, Input::Key6, "6"}, {SDLK_7, Input::Key7, "7"}, {SDLK_8, Input::Key8, "8"},
        {SDLK_9, Input::Key9, "9"}, {SDLK_a, Input::KeyA, "A"}, {SDLK_b, Input::KeyB, "B"},
        {SDLK_c, Input::KeyC, "C"}, {SDLK_d, Input::KeyD, "D"}, {SDLK_e, Input::KeyE, "E"},
        {SDLK_f, Input::KeyF, "F"}, {SDLK_LEFT, Input::LeftButton, "<"}, {SDLK_RIGHT, Input::RightButton, ">"},
    }};
    return bindings;
}

std::optional<Input> inputForKey(SDL_Keycode key) {
    for (const KeyBinding& b : keyBindings())
        if (b.key == key) return b.input;
    return std::nullopt;
}

std::string_view pcKeyLabel(Input input) {
    for (const KeyBinding& b : keyBindings())
        if (b.input == input) return b.label;
    return "";
}

// These keys must stay apart from keyBindings(): handle does not consult commands, so a shared key
// would also press a board input.
std::optional<WindowCommand> commandForKey(SDL_Keycode key) {
    switch (key) {
        case SDLK_p: return WindowCommand::TogglePause;
        case SDLK_F12: return WindowCommand::SavePanelPng;
        case SDLK_w: return WindowCommand::SaveWav;
        case SDLK_F5: return WindowCommand::SaveState;
        case SDLK_F9: return WindowCommand::LoadState;
        case SDLK_ESCAPE: return WindowCommand::Quit;
        default: return std::nullopt;
    }
}

void InputMapper::hold(Input input, std::vector<InputChange>& out) {
    // With key 5 down and the mouse then pressed on the same input, the count goes 1, 2 and only
    // the first step is reported.
    if (holders_[static_cast<unsigned>(input)]++ == 0) out.push_back({input, true});
}

void InputMapper::letGo(Input input, std::vector<InputChange>& out) {
    unsigned& n = holders_[static_cast<unsigned>(input)];
    // Letting go of one of two holders leaves 1 and reports nothing; the last one reports the
    // release. The test for zero keeps the unsigned count from wrapping.
    if (n > 0 && --n == 0) out.push_back({input, false});
}

std::vector<InputChange> InputMapper::handle(const SDL_Event& event, const Layout& layout) {
    std::vector<InputChange> out;
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const auto input = inputForKey(event.key.keysym.sym);
            if (!input || event.key.repeat) break;
            bool& held = keyHeld_[static_cast<unsigned>(*input)];
            const bool down = event.type == SDL_KEYDOWN;
            // Drops an event that changes nothing, such as the key-up arriving after releaseAll
            // has already released the key.
            if (down == held) break;
            held = down;
            if (down)
                hold(*input, out);
            else
                letGo(*input, out);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button != SDL_BUTTON_LEFT || mouseHeld_) break;
            // Stays empty when the click hits no input, and the matching button-up is then
            // ignored.
            mouseHeld_ = inputAt(layout, event.button.x, event.button.y);
            if (mouseHeld_) hold(*mouseHeld_, out);
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.button != SDL_BUTTON_LEFT || !mouseHeld_) break;
            // Releases the input that was pressed, wherever the pointer has moved since.
            letGo(*mouseHeld_, out);
            mouseHeld_.reset();
            break;
        default: break;
    }
    return out;
}

std::vector<InputChange> InputMapper::releaseAll() {
    std::vector<InputChange> out;
    // One release for each held input, however many holders it has.
    for (unsigned i = 0; i < kInputCount; ++i)
        if (holders_[i] > 0) out.push_back({static_cast<Input>(i), false});
    holders_ = {};
    // A key still physically down has to be pressed anew, as its repeats are ignored.
    keyHeld_ = {};
    mouseHeld_.reset();
    return out;
}

}  // namespace vuzo
