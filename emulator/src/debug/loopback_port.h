// A TCP port on 127.0.0.1, never reachable from another machine, that
// serves one client at a time: one who comes while another is served is
// told so in a line and closed on. The serial port and the monitor listen
// on one each; nothing here blocks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vuzo {

class LoopbackPort {
public:
    // Listens on `port` (0: a free one the system picks). Throws
    // std::runtime_error "cannot listen on 127.0.0.1:PORT: why".
    explicit LoopbackPort(std::uint16_t port);
    ~LoopbackPort();
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;

    std::uint16_t port() const { return port_; }
    // "127.0.0.1:PORT".
    const std::string& where() const { return where_; }
    int listener() const { return listener_; }

    // The client that is waiting, non-blocking, or -1. While `busy`, each one
    // waiting is sent `busyLine` and closed; `refused` counts them.
    int acceptWaiting(bool busy, std::string_view busyLine, unsigned& refused);

private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::string where_;
};

}  // namespace vuzo
