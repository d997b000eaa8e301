/*
 * Carries bytes between the board's serial console and a host descriptor, either a pseudo-terminal
 * master or one TCP client. Output leaves at once: the console's listener calls send, which writes
 * the byte or counts it as dropped. Input is polled: a scheduler event calls service, which
 * refreshes the attachment state and hands what it reads to the console. Both paths share client_
 * and attached_, and waitForTerminal drives service itself, without the scheduler.
 */
#include "debug/serial_bridge.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "board/serial_console.h"
#include "debug/loopback_port.h"

namespace vuzo {

namespace {

// Often enough that typing feels immediate at any speed the board runs at,
// rarely enough to cost nothing next to the emulation.
constexpr Picos kPollPeriod = milliseconds(2);
// The receiver takes host bytes at the line's rate; beyond this many
// waiting, the terminal's own buffer holds the rest.
constexpr std::size_t kMaxPending = 4096;

// Reads errno, so it must be called straight after the failing call, before another one can
// overwrite it.
std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

SerialEndpoint SerialEndpoint::parse(const std::string& text) {
    if (text == "pty") return {Kind::Pty, 0};
    if (text.rfind("tcp:", 0) == 0) {
        const std::string digits = text.substr(4);
        // The digit check comes before std::stoul, which would accept a sign or leading blanks.
        // Five digits cannot overflow it: tcp:70000 passes here and is refused by the range check
        // below, while tcp:0 is accepted.
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            throw std::invalid_argument("--serial " + text + ": the port must be a number from 0 to 65535");
        const unsigned long port = std::stoul(digits);
        if (port > 65535) throw std::invalid_argument("--serial " + text + ": the port must be a number from 0 to 65535");
        return {Kind::Tcp, static_cast<std::uint16_t>(port)};
    }
    throw std::invalid_argument("--serial " + text + ": expected pty or tcp:PORT");
}

std::string describeLine(const SerialCharacter& line) {
    static constexpr std::array<unsigned, 15> kNominal{300,   600,   1200,   2400,   4800,   9600,   14400, 19200,
                                                        28800, 38400, 57600, 115200, 230400, 460800, 921600};
    char format[8];
    std::snprintf(format, sizeof format, "%u%c%u", line.dataBits, line.parity, line.stopBits);
    if (line.mclkHz == 0 || line.cyclesPerBit == 0) return std::string(format) + " (no clock)";
    const double rate = static_cast<double>(line.mclkHz) / static_cast<double>(line.cyclesPerBit);
    unsigned nominal = kNominal[0];
    // Distance is measured on the ratio, not the difference: 11900 baud counts as 14400 (a factor
    // of 1.21) rather than 9600 (a factor of 1.24), though 9600 is nearer by subtraction.
    for (unsigned n : kNominal)
        if (std::fabs(std::log(rate / n)) < std::fabs(std::log(rate / nominal))) nominal = n;
    // At 64 MHz and 560 cycles per bit the rate is 114286 baud, the nearest nominal is 115200 and
    // the error prints as -0.79 %.
    const double error = (rate - nominal) / nominal * 100.0;
    char text[160];
    std::snprintf(text, sizeof text, "%u %s (%.0f baud from MCLK %.6g MHz / %llu, %+.2f %% off %u)", nominal, format,
                  rate, line.mclkHz / 1e6, static_cast<unsigned long long>(line.cyclesPerBit), error, nominal);
    return text;
}

// The endpoint is opened before the listener and the event are registered. Both capture this, and
// the destructor does not run if opening throws, so nothing outside may point here until it has
// succeeded.
SerialBridge::SerialBridge(SerialConsole& console, Scheduler& scheduler, SerialEndpoint endpoint, Log log)
    : console_(console),
      scheduler_(scheduler),
      kind_(endpoint.kind),
      log_(std::move(log)),
      poll_("serial bridge", [this] {
          service();
          scheduler_.scheduleIn(poll_, kPollPeriod);
      }) {
    if (kind_ == SerialEndpoint::Kind::Pty)
        openPty();
    else
        openTcp(endpoint.port);
    console_.setListener([this](std::uint8_t byte) { send(byte); });
    scheduler_.scheduleIn(poll_, kPollPeriod);
}

// The event and the listener go first, since either would otherwise call into a destroyed bridge.
SerialBridge::~SerialBridge() {
    scheduler_.cancel(poll_);
    console_.setListener({});
    for (int fd : {client_, master_})
        if (fd >= 0) ::close(fd);
}

void SerialBridge::openPty() {
    // Non-blocking, so that a full or an empty pty cannot stall the emulation; O_NOCTTY keeps it
    // from becoming the emulator's controlling terminal.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        throw std::runtime_error(systemError("--serial pty: cannot make a pseudo-terminal"));
    const char* name = ::ptsname(master_);
    if (name == nullptr) throw std::runtime_error(systemError("--serial pty: no name for the pseudo-terminal"));
    where_ = name;
    // Raw from the start: bytes the board sends before a terminal opens the
    // port are kept as they are, and nothing is echoed back to the board.
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) throw std::runtime_error(systemError("--serial pty: cannot open " + where_));
    termios raw{};
    if (::tcgetattr(slave, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
    }
    ::close(slave);
}

void SerialBridge::openTcp(std::uint16_t port) {
    try {
        tcp_ = std::make_unique<LoopbackPort>(port);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("--serial tcp:" + std::to_string(port) + ": " + e.what());
    }
    // Read back from the socket's owner, because a requested port of 0 leaves the choice to the
    // system.
    port_ = tcp_->port();
    where_ = tcp_->where();
}

void SerialBridge::send(std::uint8_t byte) {
    const int fd = kind_ == SerialEndpoint::Kind::Pty ? master_ : client_;
    if (fd < 0) {
        ++dropped_;
        return;
    }
    // MSG_NOSIGNAL turns a write to a departed client into an error instead of a SIGPIPE that
    // would end the process; MSG_DONTWAIT returns at once when the socket's buffer is full.
    const ssize_t n = kind_ == SerialEndpoint::Kind::Pty ? ::write(fd, &byte, 1)
                                                         : ::send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n == 1) {
        ++sent_;
        return;
    }
    ++dropped_;  // a full buffer drops the byte, as a line with a stalled receiver would
    if (kind_ == SerialEndpoint::Kind::Tcp && n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
        dropClient("the terminal went away");
}

void SerialBridge::service() {
    if (kind_ == SerialEndpoint::Kind::Pty) {
        // The state is refreshed before reading, because a hung-up master has no terminal to read
        // from.
        updatePtyAttached();
        if (attached_) readFrom(master_);
        return;
    }
    // Accepting comes first, so bytes a new client has already sent are read in the same pass.
    acceptClients();
    if (client_ >= 0) readFrom(client_);
}

void SerialBridge::updatePtyAttached() {
    // A master reports a hang-up while no terminal has the other side open.
    pollfd p{master_, POLLIN, 0};
    ::poll(&p, 1, 0);
    // POLLHUP is reported without being asked for in events. Only a change of state gets past the
    // next line, so the log has one message per opening or closing.
    const bool attached = !(p.revents & POLLHUP);
    if (attached == attached_) return;
    attached_ = attached;
    log_(attached ? "serial: a terminal opened " + where_ : "serial: the terminal closed " + where_);
}

void SerialBridge::acceptClients() {
    static constexpr char kBusy[] = "vuzo-emu: the serial port already has a terminal; try again later\r\n";
    unsigned refused = 0;
    const int fd = tcp_->acceptWaiting(client_ >= 0, kBusy, refused);
    for (unsigned i = 0; i < refused; ++i) log_("serial: refused a second terminal on " + where_);
    if (fd < 0) return;
    client_ = fd;
    attached_ = true;
    log_("serial: a terminal connected to " + where_);
}

void SerialBridge::readFrom(int fd) {
    std::array<char, 256> buffer;
    // The limit is tested before each read, so the last read may carry the queue past it. What is
    // not read stays in the kernel's buffer for a later pass.
    while (console_.pendingInput() < kMaxPending) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            console_.type(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
            typed_ += static_cast<std::uint64_t>(n);
            continue;
        }
        // On TCP a read of 0 means the client closed its side, while EAGAIN only means nothing is
        // waiting. A pty just ends the pass; its hang-up is noticed by updatePtyAttached.
        if (kind_ == SerialEndpoint::Kind::Tcp && (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)))
            dropClient("the terminal left");
        return;
    }
}

void SerialBridge::dropClient(const std::string& why) {
    ::close(client_);
    // With client_ back at -1, send counts bytes as dropped and acceptClients can take the next
    // client.
    client_ = -1;
    attached_ = false;
    log_("serial: " + why + "; " + where_ + " waits for another");
}

void SerialBridge::waitForTerminal() {
    log_("serial: waiting for a terminal on " + where_);
    while (!attached_) {
        // No board time passes here, so the scheduler's event cannot do the polling. A client that
        // connects and leaves within one pass clears attached_ again, and the wait goes on.
        service();
        if (attached_) break;
        pollfd p{kind_ == SerialEndpoint::Kind::Pty ? master_ : tcp_->listener(), POLLIN, 0};
        // A pty master with no terminal reports a hang-up at once: sleep instead.
        if (kind_ == SerialEndpoint::Kind::Pty)
            ::usleep(20'000);
        else
            ::poll(&p, 1, 200);
    }
    // A terminal program sets the line up (and may flush it) just after it
    // opens the device: power on once it has.
    if (kind_ == SerialEndpoint::Kind::Pty) ::usleep(200'000);
}

}  // namespace vuzo
