#include "frontend/window/console_input.h"

#include <poll.h>
#include <unistd.h>

namespace vuzo {

ConsoleInput::ConsoleInput() : reader_([this] { read(); }) {}

ConsoleInput::~ConsoleInput() {
    stop_ = true;
    reader_.join();
}

std::string ConsoleInput::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(pending_, {});
}

void ConsoleInput::read() {
    // Polls with a timeout so that the destructor need not wait for a key.
    char buffer[256];
    while (!stop_) {
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&fd, 1, 100);
        if (ready < 0) return;
        if (ready == 0) continue;
        if (fd.revents & (POLLERR | POLLNVAL)) return;
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) return;  // end of input: nothing more to type
        std::lock_guard lock(mutex_);
        for (ssize_t i = 0; i < n; ++i) pending_.push_back(buffer[i] == '\n' ? '\r' : buffer[i]);
    }
}

}  // namespace vuzo
