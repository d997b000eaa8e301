// The board's two push buttons: left on PG6 (EINT6), right on PG7 (EINT7).
// A pressed button pulls its pin low; released, the button leaves the pin to
// its pull-up. What the chip makes of the level (PDATG, EXTINTPND, the
// EINT4567 request) is the I/O ports' business. The buttons are the user's:
// nothing on the board resets them.
#pragma once

#include <array>
#include <cstdint>

#include "core/saved_state.h"

namespace vuzo {

class Gpio;

// Saved with the board (see core/saved_state.h).
struct PushButtonsState {
    static constexpr unsigned kVersion = 1;
    std::array<bool, 2> pressed_{};
    bool operator==(const PushButtonsState&) const = default;
};

class PushButtons : public Saves<PushButtonsState> {
public:
    enum class Button : std::uint8_t { Left, Right };

    static constexpr unsigned kLeftPin = 6;   // PG6
    static constexpr unsigned kRightPin = 7;  // PG7

    explicit PushButtons(Gpio& gpio);
    PushButtons(const PushButtons&) = delete;
    PushButtons& operator=(const PushButtons&) = delete;

    void setPressed(Button button, bool pressed);
    bool pressed(Button button) const { return pressed_[index(button)]; }

    static unsigned pinOf(Button button) { return button == Button::Left ? kLeftPin : kRightPin; }

private:
    static unsigned index(Button button) { return static_cast<unsigned>(button); }

    Gpio& gpio_;
};

}  // namespace vuzo
