/*
 * Judges console text fed a byte at a time while keeping a bounded tail of it. HandlerLines
 * separates the lines a handler prints from the main loop's bytes; WholeLines and LogNumbers each
 * own one, and use it to check the main loop's lines and to put log numbers in order. The
 * fatal-error reader works on the raw bytes instead. Since a byte is judged only after a
 * lookahead, results lag behind the input, and the readers that split lines need finish() to
 * settle what is left.
 */
#include "soak/soak_console.h"

#include <algorithm>
#include <array>
#include <limits>

namespace vuzo::soak {

namespace {

constexpr std::string_view kFatalText = "*** ERROR FATAL: ";
// The order matters: LogNumbers takes the second as the main loop's tail.
constexpr std::array<std::string_view, 2> kNumberedTails = {") log Message : ", ") Vuzo encendido:"};
// More digits than a 64-bit number has, and the longest tail.
constexpr std::size_t kRecentBytes = 64;

// Keeps the last `size` bytes of what was fed, cutting in halves.
void keepRecent(std::string& recent, char byte, std::size_t size) {
    // With size 64 the string grows to 128 bytes, is cut to its last 64 and goes on from 65, so
    // the last 64 are there and the erase runs once in 64 bytes.
    if (recent.size() >= 2 * size) recent.erase(0, recent.size() - size);
    recent.push_back(byte);
}

// Bytes looked at past a byte before it is judged: more than the longest
// line a handler prints.
constexpr std::size_t kLookahead = 128;
// The most digits a number of the main loop's line is read with.
constexpr std::size_t kMostDigits = 40;
constexpr std::string_view kMainLoopTail = ") Vuzo encendido:\r\n";

std::size_t digitsAt(std::string_view s, std::size_t at) {
    std::size_t n = 0;
    while (at + n < s.size() && s[at + n] >= '0' && s[at + n] <= '9') ++n;
    return n;
}

std::uint64_t valueOf(std::string_view digits) {
    std::uint64_t v = 0;
    for (char c : digits) v = v * 10 + static_cast<unsigned>(c - '0');
    return v;
}

// The length of a line a handler prints whole, if one starts here.
std::size_t handlerTextAt(std::string_view s) {
    // A handler's text that is still incomplete gives 0, just like other text, so a caller must
    // have enough bytes past the start before it asks.
    for (std::string_view fixed : {"  - PB FAILURE\r\n", "  - PB TIMEOUT\r\n", "  - KEYPAD FAILURE\r\n",
                                   "  - KEYPAD TIMEOUT\r\n"})
        if (s.starts_with(fixed)) return fixed.size();
    for (std::string_view button : {"  - Boton izquierdo pulsado durante ", "  - Boton derecho pulsado durante "}) {
        if (!s.starts_with(button)) continue;
        const std::size_t digits = digitsAt(s, button.size());
        constexpr std::string_view tail = " ms \r\n";
        if (digits != 0 && s.substr(button.size() + digits).starts_with(tail)) return button.size() + digits + tail.size();
        return 0;
    }
    // A numbered request, with no line end of its own.
    if (const std::size_t digits = digitsAt(s, 0); digits != 0) {
        for (std::string_view tail : {") log Message : Encendiendo vuzo", ") log Message : Apagado vuzo"})
            if (s.substr(digits).starts_with(tail)) return digits + tail.size();
    }
    return 0;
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
    // The first number has nothing before it to be compared with. last_ moves even after a bad
    // number: 5, 9, 3, 4 reports 3 alone, as 4 is greater than 3.
    if (count_++ > 0 && number <= last_ && outOfOrder_++ < kMessagesKept)
        messages_.push_back("log number " + std::to_string(number) + " came after " + std::to_string(last_) +
                            " (numbered line " + std::to_string(count_) + ")");
    last_ = number;
}

void FatalReport::feed(char byte) {
    // text_ starts as the 17 bytes of the opening and grows to kShown; a second report is just
    // more text.
    if (seen()) {
        if (text_.size() < kShown) text_.push_back(byte);
        return;
    }
    keepRecent(recent_, byte, kFatalText.size());
    if (std::string_view(recent_).ends_with(kFatalText)) text_ = kFatalText;
}

std::vector<HandlerLines::Piece> HandlerLines::feed(char byte) {
    pending_.push_back(byte);
    std::vector<Piece> out;
    settle(out, false);
    return out;
}

std::vector<HandlerLines::Piece> HandlerLines::finish() {
    std::vector<Piece> out;
    settle(out, true);
    return out;
}

void HandlerLines::settle(std::vector<Piece>& out, bool all) {
    std::size_t head = 0;
    // A byte waits until 128 are pending, itself included, so that a handler's line starting at it
    // is there whole. At finish nothing more can come, and the rest is judged as it stands.
    while (head < pending_.size() && (all || pending_.size() - head >= kLookahead)) {
        const std::string_view rest = std::string_view(pending_).substr(head);
        if (const std::size_t n = handlerTextAt(rest); n != 0) {
            Piece piece{next_, n, true, 0, std::nullopt};
            // The other handler lines start with spaces, so digits here mean a numbered request.
            if (const std::size_t digits = digitsAt(rest, 0); digits != 0) piece.number = valueOf(rest.substr(0, digits));
            out.push_back(piece);
            head += n;
            next_ += n;
        } else {
            out.push_back(Piece{next_, 1, false, rest.front(), std::nullopt});
            ++head;
            ++next_;
        }
    }
    // Cut after the loop, because rest looks into pending_.
    pending_.erase(0, head);
}

void WholeLines::feed(char byte) {
    keepRecent(recentRaw_, byte, 256);
    // fed_ does not count this byte yet, hence the 1. At the 513th byte the string is cut to 256
    // and grows to 257: 512 + 1 - 257 = 256, the first byte kept.
    recentFirst_ = fed_ + 1 - recentRaw_.size();
    ++fed_;
    // Stands before the return below because done_ is set together with failedAt_; after it, a
    // failure would wait for finish().
    if (failedAt_ && fed_ >= *failedAt_ + 40) report();
    if (done_) return;
    if (starRows_ < 2) {
        // The banner goes out before any handler is installed: it ends with its second row of stars.
        keepRecent(stars_, byte, 64);
        if (std::string_view(stars_).ends_with(std::string(43, '*') + "\r\n") && ++starRows_ == 2) {
            // split_ counts from the first byte after the banner, so bannerEnd_ is added to its
            // places to get the console's.
            bannerEnd_ = fed_;
            stars_.clear();
        }
        return;
    }
    for (const HandlerLines::Piece& piece : split_.feed(byte))
        if (!piece.handler) mainLoop(piece);
}

void WholeLines::finish() {
    if (starRows_ >= 2 && !done_)
        for (const HandlerLines::Piece& piece : split_.finish())
            if (!piece.handler) mainLoop(piece);
    if (failedAt_) report();
}

// After each byte line_ is whole, a possible start of a line, or wrong. "\r\n7) Vu" is a start and
// waits for more; "\r\n7) VV" is not, and fails at the second V.
void WholeLines::mainLoop(const HandlerLines::Piece& piece) {
    if (done_) return;
    if (line_.empty()) lineAt_ = bannerEnd_ + piece.at;
    line_.push_back(piece.byte);
    const std::string_view rest = line_;
    const std::size_t digits = rest.starts_with("\r\n") ? digitsAt(rest, 2) : 0;
    const std::string_view tail = digits == 0 ? std::string_view{} : rest.substr(2 + digits);
    if (digits != 0 && tail.starts_with(kMainLoopTail)) {
        line_.clear();
        return;
    }
    // A line still going out.
    if (rest.size() <= 2 ? std::string_view("\r\n").starts_with(rest)
                         : rest.starts_with("\r\n") && digits != 0 && digits <= kMostDigits &&
                               tail.size() < kMainLoopTail.size() && kMainLoopTail.starts_with(tail))
        return;
    // The place kept is the line's first byte, not the wrong one. done_ drops what follows, so
    // there is at most one failure.
    failedAt_ = lineAt_;
    done_ = true;
}

void WholeLines::report() {
    const std::uint64_t at = *failedAt_;
    failedAt_.reset();
    // For a line at byte 1000 this shows bytes 960 to 1039, which is why feed() waits for 1040.
    // The test keeps at - 40 from wrapping, and the maximum keeps the start within the bytes still
    // held.
    const std::uint64_t from = std::max<std::uint64_t>(at >= 40 ? at - 40 : 0, recentFirst_);
    std::string context = recentRaw_.substr(static_cast<std::size_t>(from - recentFirst_), 80);
    for (char& c : context)
        if (c == '\r' || c == '\n') c = '|';
    failures_.push_back("console byte " + std::to_string(at) + ": a line with a character lost or doubled: \"" +
                        context + "\"");
}

std::vector<std::uint64_t> LogNumbers::feed(char byte) {
    std::vector<std::uint64_t> out;
    take(split_.feed(byte), out, false);
    return out;
}

std::vector<std::uint64_t> LogNumbers::finish() {
    std::vector<std::uint64_t> out;
    take(split_.finish(), out, true);
    return out;
}

void LogNumbers::take(const std::vector<HandlerLines::Piece>& pieces, std::vector<std::uint64_t>& out, bool all) {
    const std::string_view tail = kNumberedTails[1];
    for (const HandlerLines::Piece& piece : pieces) {
        if (piece.handler) {
            if (piece.number) found_.emplace_back(piece.at, *piece.number);
            continue;
        }
        // recent_ and recentAt_ are cut together so that an index means the same byte in both.
        // Places are stored because handlers' lines taken out leave gaps between them.
        if (recent_.size() >= 2 * kRecentBytes) {
            recent_.erase(0, recent_.size() - kRecentBytes);
            recentAt_.erase(recentAt_.begin(), recentAt_.end() - static_cast<std::ptrdiff_t>(kRecentBytes));
        }
        recent_.push_back(piece.byte);
        recentAt_.push_back(piece.at);
        if (!std::string_view(recent_).ends_with(tail)) continue;
        const std::size_t bracket = recent_.size() - tail.size();
        std::size_t first = bracket;
        while (first > 0 && recent_[first - 1] >= '0' && recent_[first - 1] <= '9') --first;
        if (first != bracket)
            found_.emplace_back(recentAt_[first], valueOf(std::string_view(recent_).substr(first, bracket - first)));
    }
    if (found_.empty()) return;
    // A number of the main loop's whose digits have come, and perhaps part of
    // what follows them, comes before the handlers' numbers found since.
    std::uint64_t settled = std::numeric_limits<std::uint64_t>::max();
    if (!all) {
        const std::string_view r = recent_;
        // k is how much of the tail has come. With "\r\n7) Vu" cut by "8) log Message : Apagado
        // vuzo", 7 is at place 2 and 8 at place 7. While the main loop's text ends in "7) Vu", k =
        // 4 matches and settled is 2, so 8 waits; once the tail is complete, 7 and 8 go out in
        // that order. If the next byte breaks the match, 8 is let go.
        for (std::size_t k = 0; k < tail.size() && k < r.size(); ++k) {
            if (!r.ends_with(tail.substr(0, k))) continue;
            std::size_t first = r.size() - k;
            while (first > 0 && r[first - 1] >= '0' && r[first - 1] <= '9') --first;
            if (first != r.size() - k) settled = std::min(settled, recentAt_[first]);
        }
    }
    std::sort(found_.begin(), found_.end());
    auto end = found_.begin();
    while (end != found_.end() && end->first < settled) out.push_back((end++)->second);
    found_.erase(found_.begin(), end);
}

std::vector<std::uint64_t> logNumbers(std::string_view console) {
    LogNumbers lines;
    std::vector<std::uint64_t> numbers;
    for (char c : console)
        for (std::uint64_t n : lines.feed(c)) numbers.push_back(n);
    for (std::uint64_t n : lines.finish()) numbers.push_back(n);
    return numbers;
}

std::vector<std::string> checkLogNumbers(const std::vector<std::uint64_t>& numbers) {
    // Gives at most kMessagesKept messages, however many numbers are out of order.
    LogOrder order;
    for (std::uint64_t n : numbers) order.add(n);
    return order.messages();
}

std::vector<std::string> checkWholeLines(std::string_view console) {
    WholeLines lines;
    for (char c : console) lines.feed(c);
    // Without this, up to 127 bytes at the end would go unjudged.
    lines.finish();
    return lines.failures();
}

}  // namespace vuzo::soak
