// What the user types in the terminal that started the window, on its way
// to the board's serial port: a thread reads standard input and leaves the
// bytes in a queue that the emulation loop drains between slices. Enter
// reaches the board as CR, as a serial terminal sends it.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace vuzo {

class ConsoleInput {
public:
    ConsoleInput();
    ~ConsoleInput();
    ConsoleInput(const ConsoleInput&) = delete;
    ConsoleInput& operator=(const ConsoleInput&) = delete;

    // The bytes typed since the last call.
    std::string take();

private:
    void read();

    std::mutex mutex_;
    std::string pending_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

}  // namespace vuzo
