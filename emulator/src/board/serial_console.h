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
    static constexpr std::size_t kKept = std::size_t{1} << 18;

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

    // From now on, note whether the board sends `text` (it counts if the
    // bytes kept already show it).
    void watch(std::string text);
    // Whether the board has sent `text`: since power-on for a watched text,
    // otherwise within the bytes kept.
    bool hasShown(std::string_view text) const;

    void type(std::string_view bytes);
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
    RecentHistory<ConsoleByte> received_{kKept};
    std::vector<Watch> watches_;
    std::size_t kept_ = kKept;
    std::function<void(std::uint8_t)> listener_;
    std::function<void(std::uint8_t)> watcher_;
};

}  // namespace vuzo
