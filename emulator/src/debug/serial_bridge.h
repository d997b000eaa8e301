// The board's serial console carried to a host terminal program, the way a
// null-modem cable carries a real board's: a pseudo-terminal that minicom,
// picocom or screen open, or a raw TCP port on 127.0.0.1 that socat, netcat
// or telnet connect to. What the firmware sends is written as each byte's
// stop bit ends; what the terminal types is handed to the UART's receiver,
// which takes it in at the rate the firmware programmed.
//
// The board waits for no one. With no terminal attached, output goes where a
// line with nobody listening sends it: a pseudo-terminal keeps what the
// kernel buffers for the next terminal to open it, a TCP port drops it. A
// terminal that leaves does not end the run; the next one may come. The TCP
// port takes one client at a time and tells a second one it is busy before
// closing on it.
//
// The host side is looked at every couple of milliseconds of board time, by
// an event on the board's scheduler, so the bridge works in every kind of
// run (plain, scripted, windowed, under a debugger) without a thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/instrument_events.h"
#include "core/scheduler.h"

namespace vuzo {

class SerialConsole;
class LoopbackPort;

struct SerialEndpoint {
    enum class Kind { Pty, Tcp } kind = Kind::Pty;
    std::uint16_t port = 0;  // Tcp: 0 lets the system choose one

    // "pty" or "tcp:PORT"; throws std::invalid_argument with the reason.
    static SerialEndpoint parse(const std::string& text);
};

// "115200 8N1 (115942 baud from MCLK 64 MHz / 16 / 35, +0.64 % off 115200)".
std::string describeLine(const SerialCharacter& line);

class SerialBridge {
public:
    using Log = std::function<void(const std::string&)>;

    // Opens the endpoint; throws std::runtime_error naming what failed.
    SerialBridge(SerialConsole& console, Scheduler& scheduler, SerialEndpoint endpoint, Log log);
    ~SerialBridge();
    SerialBridge(const SerialBridge&) = delete;
    SerialBridge& operator=(const SerialBridge&) = delete;

    // The pseudo-terminal's path, or "127.0.0.1:PORT".
    const std::string& where() const { return where_; }
    std::uint16_t port() const { return port_; }
    bool terminalAttached() const { return attached_; }

    // Blocks until a terminal has opened the pseudo-terminal or connected to
    // the port, as a developer plugs the cable in before powering the board.
    void waitForTerminal();
    // Moves what is waiting in both directions; the scheduler's event calls it.
    void service();

    std::uint64_t bytesSent() const { return sent_; }
    std::uint64_t bytesDropped() const { return dropped_; }
    std::uint64_t bytesTyped() const { return typed_; }

private:
    void send(std::uint8_t byte);
    void openPty();
    void openTcp(std::uint16_t port);
    void acceptClients();
    void readFrom(int fd);
    void dropClient(const std::string& why);
    void updatePtyAttached();

    SerialConsole& console_;
    Scheduler& scheduler_;
    SerialEndpoint::Kind kind_;
    Log log_;
    std::string where_;
    std::uint16_t port_ = 0;
    int master_ = -1;    // pty master
    std::unique_ptr<LoopbackPort> tcp_;
    int client_ = -1;  // tcp
    bool attached_ = false;
    std::uint64_t sent_ = 0;
    std::uint64_t dropped_ = 0;
    std::uint64_t typed_ = 0;
    Event poll_;
};

}  // namespace vuzo
