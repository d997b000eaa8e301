/*
 * Records what the UART sends and answers whether a text has appeared in it. received() stores
 * each byte with its time, checks the watched texts and only then calls the listener and the
 * watcher, so both already find the byte in text() and hasShown(). As the history is bounded, a
 * watch keeps its hit in a flag.
 */
#include "board/serial_console.h"

#include <algorithm>

#include "chip/uart.h"
#include "core/scheduler.h"

namespace vuzo {

SerialConsole::SerialConsole(Uart& uart, const Scheduler& scheduler) : uart_(uart), scheduler_(scheduler) {
    uart_.setTransmitSink([this](std::uint8_t byte) { received(byte); });
}

void SerialConsole::received(std::uint8_t byte) {
    received_.push_back({scheduler_.now(), byte});
    // A text can only be completed by its own last byte, so the full comparison waits for that
    // byte. back() needs a text that is not empty, which watch() ensures.
    for (Watch& w : watches_)
        if (!w.seen && static_cast<std::uint8_t>(w.text.back()) == byte) w.seen = keptEndsWith(w.text);
    if (listener_ && !muted_) listener_(byte);
    if (watcher_ && !muted_) watcher_(byte);
}

std::string SerialConsole::text() const { return textSince(0); }

std::string SerialConsole::textSince(std::size_t from) const {
    const auto& kept = received_.entries();
    std::string out;
    // Turns a byte number into an index: with 100 bytes dropped, 130 starts at index 30 and 40 at
    // index 0. Comparing first keeps the unsigned subtraction from wrapping.
    for (std::size_t i = from > received_.dropped() ? from - received_.dropped() : 0; i < kept.size(); ++i)
        out.push_back(static_cast<char>(kept[i].byte));
    return out;
}

void SerialConsole::clear() {
    received_.clear();
    watches_.clear();
    setKept(kept_);
}

bool SerialConsole::keptEndsWith(std::string_view text) const {
    const auto& kept = received_.entries();
    if (text.size() > kept.size()) return false;
    const std::size_t start = kept.size() - text.size();
    for (std::size_t i = 0; i < text.size(); ++i)
        if (kept[start + i].byte != static_cast<std::uint8_t>(text[i])) return false;
    return true;
}

bool SerialConsole::keptContains(std::string_view text) const {
    const auto& kept = received_.entries();
    return std::search(kept.begin(), kept.end(), text.begin(), text.end(), [](const ConsoleByte& b, char c) {
               return b.byte == static_cast<std::uint8_t>(c);
           }) != kept.end();
}

void SerialConsole::setKept(std::size_t bytes) {
    // Kept apart from the bound in force, so it can be applied again when the watches change: 4
    // bytes wanted and a watched text of 10 give 10.
    kept_ = bytes;
    std::size_t longest = 0;
    for (const Watch& w : watches_) longest = std::max(longest, w.text.size());
    // A watched text is seen when its last byte comes, the rest of it still kept.
    received_.setKept(std::max(kept_, longest));
}

void SerialConsole::watch(std::string text) {
    if (text.empty()) return;
    for (const Watch& w : watches_)
        if (w.text == text) return;
    const bool seen = keptContains(text);
    watches_.push_back({std::move(text), seen});
    setKept(kept_);
}

bool SerialConsole::hasShown(std::string_view text) const {
    for (const Watch& w : watches_)
        if (w.text == text && w.seen) return true;
    return keptContains(text);
}

void SerialConsole::stateLoaded() {
    setKept(kept_);
    // Flags from before the load are overwritten, so a text no longer among the loaded bytes
    // counts as not seen.
    for (Watch& w : watches_) w.seen = keptContains(w.text);
}

void SerialConsole::type(std::string_view bytes) {
    typed_ += bytes.size();
    uart_.hostSend(bytes);
}

std::size_t SerialConsole::pendingInput() const { return uart_.hostPending(); }

}  // namespace vuzo
