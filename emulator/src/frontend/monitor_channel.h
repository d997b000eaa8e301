// Where the monitor's commands come from and its answers go, a line each:
// standard input and output, or a TCP port on 127.0.0.1 that takes one
// client at a time (a second is told the monitor is busy, and closed on), as
// the serial port does. Nothing blocks: the run looks for lines between its
// slices of board time. A line is at most kLongestLine bytes; a longer one
// comes as one that says so.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vuzo {

class LoopbackPort;

struct MonitorEndpoint {
    enum class Kind { Stdio, Tcp } kind = Kind::Stdio;
    std::uint16_t port = 0;  // Tcp: 0 lets the system choose one

    // "stdio" or "tcp:PORT"; throws std::invalid_argument with the reason.
    static MonitorEndpoint parse(const std::string& text);
};

struct MonitorLine {
    std::string text;     // without its line end
    bool tooLong = false;  // the line was cut: `text` holds its start
};

class MonitorChannel {
public:
    static constexpr std::size_t kLongestLine = 4096;
    using Log = std::function<void(const std::string&)>;

    // Opens the endpoint; throws std::runtime_error naming what failed.
    MonitorChannel(MonitorEndpoint endpoint, Log log);
    ~MonitorChannel();
    MonitorChannel(const MonitorChannel&) = delete;
    MonitorChannel& operator=(const MonitorChannel&) = delete;

    // The whole lines that have come in, waiting up to `waitMs` for the first.
    std::vector<MonitorLine> receive(int waitMs);
    // One answer; the line end is added.
    void send(const std::string& line);
    // Standard input has ended (a TCP port never ends: the next client may come).
    bool ended() const { return ended_; }
    // "standard input" or "127.0.0.1:PORT".
    const std::string& where() const { return where_; }
    std::uint16_t port() const { return port_; }

private:
    void acceptClients();
    void readFrom(int fd, std::vector<MonitorLine>& lines);
    void dropClient(const std::string& why);

    MonitorEndpoint::Kind kind_;
    Log log_;
    std::string where_;
    std::uint16_t port_ = 0;
    std::unique_ptr<LoopbackPort> tcp_;
    int client_ = -1;
    std::string partial_;
    bool discarding_ = false;  // the rest of a line too long
    bool ended_ = false;
};

}  // namespace vuzo
