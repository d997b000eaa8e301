/*
 * Carries the monitor's text lines over standard input and output or over one TCP client at a
 * time. Each receive reads at most one buffer, cuts it into lines and keeps an unfinished one in
 * partial_ for the next call; send writes one answer back. A TCP client that leaves or stops
 * reading is dropped and the port waits for another, whereas the end of standard input sets ended_
 * for good.
 */
#include "frontend/monitor_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "debug/loopback_port.h"

namespace vuzo {

MonitorEndpoint MonitorEndpoint::parse(const std::string& text) {
    if (text == "stdio") return {Kind::Stdio, 0};
    if (text.starts_with("tcp:")) {
        const std::string number = text.substr(4);
        std::size_t used = 0;
        unsigned long port = 0;
        try {
            // std::stoul would skip leading spaces and take a sign, turning -1 into a huge number,
            // so the first character must be a digit.
            if (number.empty() || number.front() < '0' || number.front() > '9') throw std::invalid_argument(number);
            port = std::stoul(number, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        // Text after the digits is caught by the count: "tcp:80x" gives port 80 with used 2
        // against a length of 3. The range is checked before the cast to 16 bits, which would wrap
        // 65536 to 0.
        if (used != number.size() || used == 0 || port > 65535)
            throw std::invalid_argument("'" + number + "' is not a port number (0 to 65535, 0: any free one)");
        return {Kind::Tcp, static_cast<std::uint16_t>(port)};
    }
    throw std::invalid_argument("'" + text + "' is neither stdio nor tcp:PORT");
}

MonitorChannel::MonitorChannel(MonitorEndpoint endpoint, Log log) : kind_(endpoint.kind), log_(std::move(log)) {
    if (kind_ == MonitorEndpoint::Kind::Stdio) {
        where_ = "standard input";
        return;
    }
    tcp_ = std::make_unique<LoopbackPort>(endpoint.port);
    // Read back from the socket's owner, since a requested port of 0 leaves the choice open until
    // then.
    port_ = tcp_->port();
    where_ = tcp_->where();
}

MonitorChannel::~MonitorChannel() {
    if (client_ >= 0) ::close(client_);
}

std::vector<MonitorLine> MonitorChannel::receive(int waitMs) {
    std::vector<MonitorLine> lines;
    // Done even while a client is connected, because the poll below then watches that client alone
    // and a second one would get no refusal.
    if (kind_ == MonitorEndpoint::Kind::Tcp) acceptClients();
    const int fd = kind_ == MonitorEndpoint::Kind::Stdio ? (ended_ ? -1 : STDIN_FILENO) : client_;
    pollfd p{fd >= 0 ? fd : tcp_->listener(), POLLIN, 0};
    if (p.fd < 0) return lines;
    if (::poll(&p, 1, waitMs) <= 0) return lines;
    if (fd < 0) {
        // A client accepted here has its first commands read by the next call.
        acceptClients();
        return lines;
    }
    // A hang-up or error must lead to a read as well, as it can come without POLLIN; the read then
    // reports the end.
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) readFrom(fd, lines);
    return lines;
}

void MonitorChannel::readFrom(int fd, std::vector<MonitorLine>& lines) {
    std::array<char, 4096> buffer;
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) {
        // A last line without a newline still counts as a command, unless it is the tail of one
        // already reported as too long.
        if (!partial_.empty() && !discarding_) lines.push_back({partial_, false});
        partial_.clear();
        discarding_ = false;
        if (kind_ == MonitorEndpoint::Kind::Stdio) {
            ended_ = true;
        } else {
            dropClient("the client left");
        }
        return;
    }
    for (ssize_t i = 0; i < n; ++i) {
        const char c = buffer[static_cast<std::size_t>(i)];
        if (c == '\n') {
            if (!discarding_) {
                if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
                lines.push_back({partial_, false});
            }
            partial_.clear();
            discarding_ = false;
            continue;
        }
        if (discarding_) continue;
        // Reported as soon as one byte too many arrives, with the first 40 bytes to recognise it
        // by. The rest is skipped up to the newline, so partial_ stays bounded and the tail is not
        // taken for a command.
        if (partial_.size() == kLongestLine) {
            lines.push_back({partial_.substr(0, 40), true});
            partial_.clear();
            discarding_ = true;
            continue;
        }
        partial_.push_back(c);
    }
}

void MonitorChannel::send(const std::string& line) {
    const std::string text = line + "\n";
    if (kind_ == MonitorEndpoint::Kind::Stdio) {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
        return;
    }
    if (client_ < 0) return;
    // The client reads its answers: a blocking send, bounded by what one line is.
    std::size_t done = 0;
    while (done < text.size()) {
        // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE, which by
        // default ends the program.
        const ssize_t n = ::send(client_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{client_, POLLOUT, 0};
            // A full socket buffer gets one second to drain, so a client that stops reading cannot
            // hold up the board for good.
            if (::poll(&p, 1, 1000) <= 0) return dropClient("the client does not read its answers");
            continue;
        }
        if (n <= 0) return dropClient("the client went away");
        done += static_cast<std::size_t>(n);
    }
}

void MonitorChannel::acceptClients() {
    unsigned refused = 0;
    const int fd = tcp_->acceptWaiting(client_ >= 0, "error: the monitor already has a client; try again later\n", refused);
    for (unsigned i = 0; i < refused; ++i) log_("monitor: refused a second client on " + where_);
    if (fd < 0) return;
    // The channel owns the descriptor from here and closes it in dropClient or the destructor.
    client_ = fd;
    partial_.clear();
    discarding_ = false;
    log_("monitor: a client connected to " + where_);
}

void MonitorChannel::dropClient(const std::string& why) {
    if (client_ < 0) return;
    ::close(client_);
    // Marks the descriptor as closed, so the destructor does not close it twice and receive goes
    // back to watching the listener.
    client_ = -1;
    partial_.clear();
    discarding_ = false;
    log_("monitor: " + why + "; " + where_ + " waits for another");
}

}  // namespace vuzo
