// What the soak reads from the console, a byte at a time as the board sends
// it, so that a soak of any length keeps none of it (a few hundred bytes at
// most): the player's numbered log lines (whose numbers must keep rising),
// the main loop's lines whole around the handlers' lines, and a fatal-error
// report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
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

// Tells the lines a handler prints whole (a button's, a failure's, a
// numbered request) from the rest, the main loop's, as the bytes come: a
// handler's line may cut into one of the main loop's anywhere. Each byte is
// judged once the bytes after it that could make it a handler's line's
// first have come (or at finish).
class HandlerLines {
public:
    struct Piece {
        std::uint64_t at;            // the number of its first byte, from the first byte fed
        std::size_t length;          // 1: a byte of the main loop's
        bool handler;
        char byte;                   // of the main loop's
        std::optional<std::uint64_t> number;  // a handler's numbered request's
    };
    // The pieces that `byte` settles, in order.
    std::vector<Piece> feed(char byte);
    std::vector<Piece> finish();

private:
    void settle(std::vector<Piece>& out, bool all);
    std::string pending_;     // bytes not yet judged
    std::uint64_t next_ = 0;  // the number of pending_'s first byte
};

// The main loop's lines after the banner ("\r\nN) Vuzo encendido:\r\n"), each
// whole once the handlers' lines are taken out; the last may still be going out.
class WholeLines {
public:
    void feed(char byte);
    void finish();
    // The first place where a character is lost or doubled (none: every line whole).
    const std::vector<std::string>& failures() const { return failures_; }

private:
    void mainLoop(const HandlerLines::Piece& piece);
    void report();
    std::string recentRaw_;           // the last raw bytes, for a failure's context
    std::uint64_t recentFirst_ = 0;   // the number of recentRaw_'s first byte
    std::uint64_t fed_ = 0;
    std::string stars_;               // the last bytes, while the banner goes out
    unsigned starRows_ = 0;
    std::uint64_t bannerEnd_ = 0;     // the number of the byte after the banner
    HandlerLines split_;
    std::string line_;                // the main loop's line going out
    std::uint64_t lineAt_ = 0;        // the number of its first byte
    std::optional<std::uint64_t> failedAt_;
    bool done_ = false;
    std::vector<std::string> failures_;
};

// The numbers of the numbered log lines as the console shows them, in the
// order of their places: a handler's numbered request where it starts, the
// main loop's "N) Vuzo encendido:" at its digits once the handlers' lines are
// taken out (a handler's line may cut into it after its number).
class LogNumbers {
public:
    // The numbers that `byte` settles, in order.
    std::vector<std::uint64_t> feed(char byte);
    std::vector<std::uint64_t> finish();

private:
    void take(const std::vector<HandlerLines::Piece>& pieces, std::vector<std::uint64_t>& out, bool all);
    HandlerLines split_;
    std::string recent_;                   // the main loop's last bytes
    std::deque<std::uint64_t> recentAt_;   // and their numbers
    std::vector<std::pair<std::uint64_t, std::uint64_t>> found_;  // (place, number) not handed out yet
};

// The numbers of the numbered log lines in `console`, in order.
std::vector<std::uint64_t> logNumbers(std::string_view console);
// One message per number that is not greater than the one before it.
std::vector<std::string> checkLogNumbers(const std::vector<std::uint64_t>& numbers);

// The console as the player writes it is the banner, then the main loop's
// power-on lines and the handlers' lines, a handler's line whole even where it
// cuts into the main loop's. One message per place where a character is
// missing or doubled (none: every line whole).
std::vector<std::string> checkWholeLines(std::string_view console);

}  // namespace vuzo::soak
