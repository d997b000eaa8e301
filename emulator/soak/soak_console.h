// What the soak reads from the console, a byte at a time as the board sends
// it, so that a soak of any length keeps none of it: the player's numbered
// log lines (whose numbers must keep rising) and a fatal-error report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vuzo::soak {

// Finds the numbered log lines: the digits right before ") log Message : "
// or ") Vuzo encendido:".
class NumberedLines {
public:
    // The line's number once `byte` completes one.
    std::optional<std::uint64_t> feed(char byte);

private:
    std::string recent_;  // the last bytes, as many as a line's number and tail take
};

// Each number that is not greater than the one before it.
class LogOrder {
public:
    static constexpr std::size_t kMessagesKept = 100;
    void add(std::uint64_t number);
    std::uint64_t numbers() const { return count_; }
    std::uint64_t outOfOrder() const { return outOfOrder_; }
    // One per number out of order: the first kMessagesKept of them.
    const std::vector<std::string>& messages() const { return messages_; }

private:
    std::uint64_t count_ = 0;
    std::uint64_t last_ = 0;
    std::uint64_t outOfOrder_ = 0;
    std::vector<std::string> messages_;
};

// The first fatal-error report ("*** ERROR FATAL: ") and what follows it.
class FatalReport {
public:
    static constexpr std::size_t kShown = 120;  // bytes of the report kept, its start included
    void feed(char byte);
    bool seen() const { return !text_.empty(); }
    const std::string& text() const { return text_; }

private:
    std::string recent_;
    std::string text_;
};

// The numbers of the numbered log lines in `console`, in order.
std::vector<std::uint64_t> logNumbers(std::string_view console);
// One message per number that is not greater than the one before it.
std::vector<std::string> checkLogNumbers(const std::vector<std::uint64_t>& numbers);

}  // namespace vuzo::soak
