/*
 * Turns timed presses and releases into contact changes on the keypad and the push buttons, with
 * contact bounce where it is switched on. Moves wait in a heap with the earliest in front, and
 * each input holds the time of its next chatter. replan() keeps one scheduler event at the
 * earliest of all these times; when it fires, runDue() works through what is due by move() and
 * chatter(). Both change contacts through setContact(), which also records the history.
 */
#include "board/inputs.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "board/keypad.h"
#include "board/push_buttons.h"

namespace vuzo {

namespace {

// Indexed by the value of Input, so the order must follow that enumeration.
constexpr std::array<std::string_view, kInputCount> kNames{
    "key 0", "key 1", "key 2", "key 3", "key 4", "key 5", "key 6", "key 7", "key 8",
    "key 9", "key A", "key B", "key C", "key D", "key E", "key F", "left",  "right",
};

std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<unsigned> hexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower >= 'a' && lower <= 'f') return static_cast<unsigned>(lower - 'a' + 10);
    return std::nullopt;
}

}  // namespace

// Ignores case and outer blanks: " KEY  a " is key A, while "key 10" is refused because exactly
// one digit may remain.
std::optional<Input> parseInput(std::string_view text) {
    text = trimmed(text);
    if (equalsIgnoringCase(text, "left")) return Input::LeftButton;
    if (equalsIgnoringCase(text, "right")) return Input::RightButton;
    constexpr std::string_view kKey = "key";
    // Five characters at least, "key" and two more, so rest.front() below always has a character
    // to look at.
    if (text.size() < kKey.size() + 2 || !equalsIgnoringCase(text.substr(0, kKey.size()), kKey)) return std::nullopt;
    std::string_view rest = text.substr(kKey.size());
    if (!isBlank(rest.front())) return std::nullopt;
    rest = trimmed(rest);
    if (rest.size() != 1) return std::nullopt;
    const auto code = hexDigit(rest.front());
    if (!code) return std::nullopt;
    return keyInput(*code);
}

std::string_view inputName(Input input) { return kNames.at(static_cast<unsigned>(input)); }

Inputs::Inputs(Scheduler& scheduler, Keypad& keypad, PushButtons& buttons)
    : scheduler_(scheduler), keypad_(keypad), buttons_(buttons), event_("inputs", [this] { runDue(); }) {}

void Inputs::enqueue(Picos at, Input input, bool down) {
    queue_.push_back(Pending{at, nextOrder_++, input, down});
    std::push_heap(queue_.begin(), queue_.end(), std::greater<>());
    replan();
}

// The time is kNever when no input chatters, and the input then means nothing. On a tie the
// lowest-numbered input comes first, which keeps runs repeatable.
std::pair<Input, Picos> Inputs::nextChatter() const {
    std::pair<Input, Picos> first{Input::Key0, kNever};
    for (unsigned i = 0; i < kInputCount; ++i)
        if (states_[i].chatterNext < first.second) first = {static_cast<Input>(i), states_[i].chatterNext};
    return first;
}

// Must follow every change to the queue or to a chatter time, or the event would fire at an
// outdated moment.
void Inputs::replan() {
    Picos next = nextChatter().second;
    if (!queue_.empty()) next = std::min(next, queue_.front().time);
    if (next == kNever) {
        scheduler_.cancel(event_);
    } else if (!event_.scheduled() || event_.when() != next) {
        scheduler_.schedule(event_, next);
    }
}

// At equal times a queued move goes before chatter. Everything is looked up afresh in each round,
// because a move can start or end chatter and so change what comes next.
void Inputs::runDue() {
    // A press starts chatter, possibly due at this very time.
    for (;;) {
        const Picos now = scheduler_.now();
        const auto [chattering, chatterAt] = nextChatter();
        if (!queue_.empty() && queue_.front().time <= now && queue_.front().time <= chatterAt) {
            std::pop_heap(queue_.begin(), queue_.end(), std::greater<>());
            const Pending entry = queue_.back();
            queue_.pop_back();
            move(entry.input, entry.down);
        } else if (chatterAt <= now) {
            chatter(chattering);
        } else {
            break;
        }
    }
    replan();
}

bool Inputs::isQueued(Input input, Picos at, bool down) const {
    return std::any_of(queue_.begin(), queue_.end(),
                       [&](const Pending& p) { return p.time == at && p.input == input && p.down == down; });
}

void Inputs::cancelScheduled() {
    queue_.clear();
    for (InputState& s : states_) s.chatterNext = kNever;
    replan();
}

// Whole microseconds with both ends included, hence the + 1: bounds of 100 and 500 would give a
// span of 401 and remainders from 0 to 400.
Picos Inputs::nextBounceInterval(InputState& s) {
    constexpr std::uint64_t kSpanMicros = (kLongestBounce - kShortestBounce) / microseconds(1) + 1;
    return kShortestBounce + microseconds(splitmix64(s.rng) % kSpanMicros);
}

// `pressed` is where the finger is, `contactDown` what the device sees. A move to the position
// already held does nothing; any other ends the old chatter and starts a new settling time.
void Inputs::move(Input input, bool down) {
    InputState& s = state(input);
    if (s.pressed == down) return;
    s.pressed = down;
    s.chatterNext = kNever;
    setContact(input, down);
    if (s.bounce) {
        const Picos now = scheduler_.now();
        s.chatterSettled = now + s.bounce->duration;
        const Picos first = now + nextBounceInterval(s);
        if (first < s.chatterSettled) s.chatterNext = first;
    }
    replan();
}

// Each step flips the contact. Take a press at 0 settling at 1000 µs: a flip at 900 leaves the
// contact up, and an interval of 300 would reach 1200, so the last step is set for 1000 and puts
// the contact down.
void Inputs::chatter(Input input) {
    InputState& s = state(input);
    if (s.chatterNext >= s.chatterSettled) {
        s.chatterNext = kNever;
        setContact(input, s.pressed);
        return;
    }
    setContact(input, !s.contactDown);
    const Picos next = s.chatterNext + nextBounceInterval(s);
    // Past the settling time the contact rests as the finger left it, with one last change if it must.
    if (next < s.chatterSettled)
        s.chatterNext = next;
    else
        s.chatterNext = s.contactDown != s.pressed ? s.chatterSettled : kNever;
}

// Calls without a change stop here, so the history and the devices see real transitions only.
void Inputs::setContact(Input input, bool down) {
    InputState& s = state(input);
    if (s.contactDown == down) return;
    s.contactDown = down;
    history_.push_back({scheduler_.now(), input, down});
    if (isKey(input))
        keypad_.setKey(static_cast<unsigned>(input), down);
    else
        buttons_.setPressed(input == Input::LeftButton ? PushButtons::Button::Left : PushButtons::Button::Right, down);
}

// The multiplier is the input's number plus 1, as input 0 would otherwise use the bare seed.
// Setting the same bounce again restarts the input's stream.
void Inputs::setBounce(Input input, std::optional<Bounce> bounce) {
    InputState& s = state(input);
    s.bounce = bounce;
    // The input's own stream: the same seed gives each input different chatter.
    s.rng = bounce ? bounce->seed ^ (0xD1B54A32D192ED03ULL * (static_cast<std::uint64_t>(input) + 1)) : 0;
}

void Inputs::setBounceAll(std::optional<Bounce> bounce) {
    for (unsigned i = 0; i < kInputCount; ++i) setBounce(static_cast<Input>(i), bounce);
}

}  // namespace vuzo
