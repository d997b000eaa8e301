#include "soak/soak_console.h"

#include <array>

namespace vuzo::soak {

namespace {

constexpr std::string_view kFatalText = "*** ERROR FATAL: ";
constexpr std::array<std::string_view, 2> kNumberedTails = {") log Message : ", ") Vuzo encendido:"};
// More digits than a 64-bit number has, and the longest tail.
constexpr std::size_t kRecentBytes = 64;

// Keeps the last `size` bytes of what was fed, cutting in halves.
void keepRecent(std::string& recent, char byte, std::size_t size) {
    if (recent.size() >= 2 * size) recent.erase(0, recent.size() - size);
    recent.push_back(byte);
}

}  // namespace

std::optional<std::uint64_t> NumberedLines::feed(char byte) {
    keepRecent(recent_, byte, kRecentBytes);
    for (std::string_view tail : kNumberedTails) {
        if (!std::string_view(recent_).ends_with(tail)) continue;
        const std::size_t bracket = recent_.size() - tail.size();
        std::size_t first = bracket;
        while (first > 0 && recent_[first - 1] >= '0' && recent_[first - 1] <= '9') --first;
        if (first == bracket) return std::nullopt;
        std::uint64_t value = 0;
        for (std::size_t i = first; i < bracket; ++i) value = value * 10 + static_cast<unsigned>(recent_[i] - '0');
        return value;
    }
    return std::nullopt;
}

void LogOrder::add(std::uint64_t number) {
    if (count_++ > 0 && number <= last_ && outOfOrder_++ < kMessagesKept)
        messages_.push_back("log number " + std::to_string(number) + " came after " + std::to_string(last_) +
                            " (numbered line " + std::to_string(count_) + ")");
    last_ = number;
}

void FatalReport::feed(char byte) {
    if (seen()) {
        if (text_.size() < kShown) text_.push_back(byte);
        return;
    }
    keepRecent(recent_, byte, kFatalText.size());
    if (std::string_view(recent_).ends_with(kFatalText)) text_ = kFatalText;
}

std::vector<std::uint64_t> logNumbers(std::string_view console) {
    NumberedLines lines;
    std::vector<std::uint64_t> numbers;
    for (char c : console)
        if (const auto number = lines.feed(c)) numbers.push_back(*number);
    return numbers;
}

std::vector<std::string> checkLogNumbers(const std::vector<std::uint64_t>& numbers) {
    LogOrder order;
    for (std::uint64_t n : numbers) order.add(n);
    return order.messages();
}

}  // namespace vuzo::soak
