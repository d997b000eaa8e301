// The terminal on the board's serial port (UART0): what the board sent, byte
// by byte with the emulated time at which each byte's stop bit ended, and
// what the user types, handed to the UART's receiver.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time.h"

namespace vuzo {

class Scheduler;
class Uart;

struct ConsoleByte {
    Picos time;
    std::uint8_t byte;
};

class SerialConsole {
public:
    SerialConsole(Uart& uart, const Scheduler& scheduler);

    const std::vector<ConsoleByte>& received() const { return received_; }
    // Everything the board has sent, as text.
    std::string text() const;
    // Text sent from byte `from` on (for "what came after this point").
    std::string textSince(std::size_t from) const;
    std::size_t size() const { return received_.size(); }
    void clear() { received_.clear(); }

    void type(std::string_view bytes);
    // Typed bytes the UART's receiver has not taken in yet.
    std::size_t pendingInput() const;
    void setListener(std::function<void(std::uint8_t)> listener) { listener_ = std::move(listener); }
    // Told of each byte too, after the listener: for whoever watches what the
    // board sends (a script waiting for text) beside whoever shows it.
    void setWatcher(std::function<void(std::uint8_t)> watcher) { watcher_ = std::move(watcher); }

private:
    Uart& uart_;
    const Scheduler& scheduler_;
    std::vector<ConsoleByte> received_;
    std::function<void(std::uint8_t)> listener_;
    std::function<void(std::uint8_t)> watcher_;
};

}  // namespace vuzo
