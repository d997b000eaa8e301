// The terminal on the board's serial port (UART0): what the board sent, byte
// by byte with the emulated time at which each byte's stop bit ended, and
// what the user types, handed to the UART's receiver.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/saved_state.h"
#include "core/time.h"

namespace vuzo {

class Scheduler;
class Uart;

struct ConsoleByte {
    Picos time = 0;
    std::uint8_t byte = 0;
    bool operator==(const ConsoleByte&) const = default;
};

// Saved with the board (see core/saved_state.h): what the console has shown,
// so a loaded board's console reads on from where the saved one was.
struct SerialConsoleState {
    static constexpr unsigned kVersion = 1;
    std::vector<ConsoleByte> received_;
    bool operator==(const SerialConsoleState&) const = default;
};

class SerialConsole : public Saves<SerialConsoleState> {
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
    // Bytes typed so far, for a caller that must notice typing from outside.
    std::uint64_t typedBytes() const { return typed_; }
    // Bytes the board sends reach neither the listener nor the watcher while
    // muted (a debugger running a stretch again).
    void muteListener(bool muted) { muted_ = muted; }
    // Typed bytes the UART's receiver has not taken in yet.
    std::size_t pendingInput() const;
    void setListener(std::function<void(std::uint8_t)> listener) { listener_ = std::move(listener); }
    // Told of each byte too, after the listener: for whoever watches what the
    // board sends (a script waiting for text) beside whoever shows it.
    void setWatcher(std::function<void(std::uint8_t)> watcher) { watcher_ = std::move(watcher); }

private:
    Uart& uart_;
    const Scheduler& scheduler_;
    std::function<void(std::uint8_t)> listener_;
    std::function<void(std::uint8_t)> watcher_;
    std::uint64_t typed_ = 0;
    bool muted_ = false;
};

}  // namespace vuzo
