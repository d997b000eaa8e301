#include "debug/loopback_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vuzo {

LoopbackPort::LoopbackPort(std::uint16_t port) {
    const auto fail = [&](const char* what) {
        // Built before the close, which may change errno. The destructor does not run for a
        // constructor that throws, so the socket is closed here.
        const std::string why = std::string(what) + std::to_string(port) + ": " + std::strerror(errno);
        if (listener_ >= 0) ::close(listener_);
        throw std::runtime_error(why);
    };
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0) fail("no socket for 127.0.0.1:");
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 2) != 0)
        fail("cannot listen on 127.0.0.1:");
    // For port 0 this reads back the number the system chose.
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    where_ = "127.0.0.1:" + std::to_string(port_);
}

LoopbackPort::~LoopbackPort() {
    if (listener_ >= 0) ::close(listener_);
}

int LoopbackPort::acceptWaiting(bool busy, std::string_view busyLine, unsigned& refused) {
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // While busy, the loop goes on until accept4 fails, so the result is then -1.
        if (fd < 0 || !busy) return fd;
        (void)::send(fd, busyLine.data(), busyLine.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(fd);
        ++refused;
    }
}

}  // namespace vuzo
