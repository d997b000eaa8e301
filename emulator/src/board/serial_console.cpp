#include "board/serial_console.h"

#include "chip/uart.h"
#include "core/scheduler.h"

namespace vuzo {

SerialConsole::SerialConsole(Uart& uart, const Scheduler& scheduler) : uart_(uart), scheduler_(scheduler) {
    uart_.setTransmitSink([this](std::uint8_t byte) {
        received_.push_back({scheduler_.now(), byte});
        if (listener_) listener_(byte);
        if (watcher_) watcher_(byte);
    });
}

std::string SerialConsole::text() const { return textSince(0); }

std::string SerialConsole::textSince(std::size_t from) const {
    std::string out;
    for (std::size_t i = from; i < received_.size(); ++i) out.push_back(static_cast<char>(received_[i].byte));
    return out;
}

void SerialConsole::type(std::string_view bytes) { uart_.hostSend(bytes); }

std::size_t SerialConsole::pendingInput() const { return uart_.hostPending(); }

}  // namespace vuzo
