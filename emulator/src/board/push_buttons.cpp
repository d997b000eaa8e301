/*
 * Turns button states into drives on port G, where false pulls the pin low and nullopt leaves it
 * undriven.
 */
#include "board/push_buttons.h"

#include <optional>

#include "chip/gpio.h"

namespace vuzo {

PushButtons::PushButtons(Gpio& gpio) : gpio_(gpio) {
    for (Button b : {Button::Left, Button::Right}) gpio_.drive(Gpio::Port::G, pinOf(b), std::nullopt);
}

void PushButtons::setPressed(Button button, bool pressed) {
    // Repeating the present state drives nothing.
    if (pressed_[index(button)] == pressed) return;
    pressed_[index(button)] = pressed;
    gpio_.drive(Gpio::Port::G, pinOf(button), pressed ? std::optional<bool>(false) : std::nullopt);
}

}  // namespace vuzo
