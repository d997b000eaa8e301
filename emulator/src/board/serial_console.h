// The terminal on the board's serial port (UART0): what the board sent, byte
// by byte with the emulated time at which each byte's stop bit ended, and
// what the user types, handed to the UART's receiver.
//
// The bytes sent are kept bounded (see RecentHistory): a long run keeps the
// last kKept of them at least. Whether the board has ever sent a text is
// still answered exactly for texts watched from before they were sent
// (watch), which is how a script's console checks look back to power-on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/recent_history.h"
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

inline constexpr std::size_t kConsoleKept = std::size_t{1} << 18;

// Saved with the board (see core/saved_state.h): what the console has shown,
// so a loaded board's console reads on from where the saved one was.
struct SerialConsoleState {
    static constexpr unsigned kVersion = 2;
    RecentHistory<ConsoleByte> received_{kConsoleKept};
    bool operator==(const SerialConsoleState&) const = default;
};

class SerialConsole : public Saves<SerialConsoleState> {
public:
    static constexpr std::size_t kKept = kConsoleKept;

    SerialConsole(Uart& uart, const Scheduler& scheduler);

    // The bytes kept, oldest first: byte number size() - received().size() on.
    const std::vector<ConsoleByte>& received() const { return received_.entries(); }
    // The text of the bytes kept.
    std::string text() const;
    // Text sent from byte number `from` on (for "what came after this
    // point"), or from the oldest byte kept if that one came later.
    std::string textSince(std::size_t from) const;
    // Bytes sent since power-on (or the last clear): the number of the next one.
    std::size_t size() const { return received_.total(); }
    void clear();
    // At least the last `bytes` kept (default kKept), and never fewer than
    // the longest text watched: a run that reads the console as it comes
    // needs few.
    void setKept(std::size_t bytes);
    // After a load: this console's own keeping, and what its watched texts
    // have been seen in, apply to the bytes loaded.
    void stateLoaded();

    // From now on, note whether the board sends `text` (it counts if the
    // bytes kept already show it).
    void watch(std::string text);
    // Whether the board has sent `text`: since power-on for a watched text,
    // otherwise within the bytes kept.
    bool hasShown(std::string_view text) const;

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
    struct Watch {
        std::string text;
        bool seen;
    };
    void received(std::uint8_t byte);
    bool keptEndsWith(std::string_view text) const;
    bool keptContains(std::string_view text) const;

    Uart& uart_;
    const Scheduler& scheduler_;
    std::vector<Watch> watches_;
    std::size_t kept_ = kKept;
    std::function<void(std::uint8_t)> listener_;
    std::function<void(std::uint8_t)> watcher_;
    std::uint64_t typed_ = 0;
    bool muted_ = false;
};

}  // namespace vuzo
