#include "soak/soak_script.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>

#include "board/inputs.h"
#include "frontend/script.h"

namespace vuzo::soak {

namespace {

// The firmware is in its main loop well before this (the demo tour presses at 1.5 s).
constexpr Picos kFirstEvent = milliseconds(1500);
// Long enough for the longest chain a spell can leave behind: a power-on
// sequence (2 s of splash) with a power-off request served right after it
// (2 s + 4 s), a 2 s hint screen held pending meanwhile, and the key that
// waited behind them.
constexpr Picos kQuietBeforeProbe = seconds(12);
constexpr Picos kShortestHold = milliseconds(1);
constexpr Picos kLongestHold = seconds(3);

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // lo..hi inclusive.
    std::uint64_t between(std::uint64_t lo, std::uint64_t hi) { return lo + next() % (hi - lo + 1); }
    bool chance(unsigned percent) { return next() % 100 < percent; }
    // Spread evenly over the octaves from lo to hi, so that 1 ms taps are as
    // common as 1 s holds.
    Picos logSpread(Picos lo, Picos hi) {
        Picos octaveLo = lo;
        unsigned octaves = 0;
        while (octaveLo * 2 < hi) octaveLo *= 2, ++octaves;
        octaveLo = lo << between(0, octaves);
        return between(octaveLo, std::min(hi, octaveLo * 2));
    }

private:
    std::uint64_t state_;
};

// The script's times in whole microseconds, so that each reads back exactly.
Picos toMicros(Picos t) { return t / microseconds(1) * microseconds(1); }

class Writer {
public:
    explicit Writer(std::uint64_t seed) : random_(seed) {}

    void line(Picos at, const std::string& what) { out_ << "at " << formatTime(toMicros(at)) << ' ' << what << '\n'; }
    void comment(const std::string& text) { out_ << "# " << text << '\n'; }

    // A hold that starts no earlier than `at` and after the input's last
    // release (a finger cannot press what it already holds down).
    Picos hold(Input input, Picos at, Picos duration) {
        Picos& free = freeFrom_[static_cast<unsigned>(input)];
        at = toMicros(std::max(at, free));
        duration = toMicros(std::max(duration, microseconds(1)));
        line(at, std::string("hold ") + std::string(inputName(input)) + ' ' + formatTime(duration));
        free = at + duration + milliseconds(1);
        lastRelease_ = std::max(lastRelease_, at + duration);
        ++events_;
        return at;
    }

    Input anyInput() { return static_cast<Input>(random_.between(0, kInputCount - 1)); }

    Picos randomHold() { return random_.logSpread(kShortestHold, kLongestHold); }

    // One step of random use at `t`; returns when the next one starts.
    Picos randomStep(Picos t) {
        const std::uint64_t roll = random_.between(0, 99);
        if (roll < 52) {
            hold(anyInput(), t, randomHold());
        } else if (roll < 68) {
            // Two fingers: the second goes down while the first is still held.
            const Input first = anyInput();
            Input second = anyInput();
            while (second == first) second = anyInput();
            const Picos d1 = randomHold();
            const Picos start = hold(first, t, d1);
            hold(second, start + d1 * random_.between(1, 99) / 100, randomHold());
        } else if (roll < 76) {
            // A burst of taps on one input, some shorter than any debounce.
            const Input input = anyInput();
            Picos at = t;
            for (std::uint64_t n = random_.between(2, 6); n > 0; --n)
                at = hold(input, at, random_.logSpread(kShortestHold, milliseconds(300))) +
                     milliseconds(random_.between(2, 150));
        } else if (roll < 84) {
            bounceStep(t);
        } else if (roll < 91) {
            typeStep(t);
        } else if (roll < 97) {
            ++events_;
            comment("quiet");
            return t + milliseconds(random_.between(1000, 5000));
        } else {
            // A power cycle: off with the right button, on again with the left
            // once the farewell and its blank screen have gone by.
            comment("power cycle");
            const Picos off = hold(Input::RightButton, t, milliseconds(random_.between(200, 1200)));
            hold(Input::LeftButton, off + seconds(random_.between(7, 9)),
                 milliseconds(random_.between(25, 600)));
            return lastRelease_ + milliseconds(random_.between(200, 3000));
        }
        // Mostly faster than the player serves keys, so that requests pile up.
        return t + (random_.chance(50) ? milliseconds(random_.between(0, 200)) : milliseconds(random_.between(200, 700)));
    }

    void bounceStep(Picos t) {
        const bool one = random_.chance(40);
        const std::string who = one ? std::string(inputName(anyInput())) + ' ' : std::string();
        if (random_.chance(65)) {
            // Shorter than the firmware's debounce waits: bounce that a careful
            // driver rides out, which the probe's presses must also survive.
            line(t, "bounce " + who + "on " + formatTime(microseconds(random_.between(100, 20'000))) + " seed " +
                        std::to_string(random_.between(1, 1'000'000)));
        } else {
            line(t, "bounce " + who + "off");
        }
        ++events_;
    }

    void typeStep(Picos t) {
        static constexpr std::array<char, 6> kOdd = {'\r', '\n', '\0', '\x03', '\x1b', '\x7f'};
        std::string bytes;
        for (std::uint64_t n = random_.between(1, 24); n > 0; --n) {
            if (random_.chance(15))
                bytes.push_back(random_.chance(50) ? kOdd[random_.between(0, kOdd.size() - 1)]
                                                   : static_cast<char>(random_.between(0x80, 0xFF)));
            else
                bytes.push_back(static_cast<char>(random_.between(0x20, 0x7E)));
        }
        line(t, "type " + quotedText(bytes));
        ++events_;
    }

    // Every input released, bounce off, every handler done; then the probe.
    Picos probe(Picos t, unsigned number) {
        const Picos settled = std::max(t, lastRelease_) + milliseconds(100);
        comment("probe " + std::to_string(number));
        line(settled, "bounce off");
        Picos after = 0;
        out_ << probeScriptText(number, settled + kQuietBeforeProbe, &after);
        for (Picos& free : freeFrom_) free = std::max(free, after);
        lastRelease_ = std::max(lastRelease_, after);
        return after;
    }

    std::string text() const { return out_.str(); }
    unsigned events() const { return events_; }

private:
    Random random_;
    std::ostringstream out_;
    std::array<Picos, kInputCount> freeFrom_{};
    Picos lastRelease_ = 0;
    unsigned events_ = 0;
};

}  // namespace

constexpr Picos kProbeBounce = milliseconds(3);

std::string probeScriptText(unsigned probe, Picos start, Picos* after) {
    // The push-button and keypad handlers act after the release (and the
    // debounce), the splash lasts 2 s: each shot is taken a second after the
    // screen it checks was drawn.
    struct Move {
        Picos at;
        const char* input;
        Picos hold;
        Picos shotAt;
    };
    static constexpr std::array<Move, kProbeShots> kMoves = {{
        {0, "left", milliseconds(300), milliseconds(3300)},         // the menu, nothing highlighted
        {milliseconds(3500), "key 1", milliseconds(100), milliseconds(4500)},  // the menu key: item 1
        {milliseconds(5000), "key 7", milliseconds(100), milliseconds(6000)},  // forward: item 2
        {milliseconds(6500), "key B", milliseconds(100), milliseconds(7500)},  // forward: item 3
    }};
    std::ostringstream out;
    // Pressed as a hand presses: every contact chatters.
    out << "at " << formatTime(toMicros(start)) << " bounce on " << formatTime(kProbeBounce) << " seed 7\n";
    for (unsigned k = 0; k < kProbeShots; ++k) {
        const Move& m = kMoves[k];
        out << "at " << formatTime(toMicros(start + m.at)) << " hold " << m.input << ' ' << formatTime(m.hold) << '\n';
        out << "at " << formatTime(toMicros(start + m.shotAt)) << " screenshot probe-" << probe << '-' << k
            << ".png\n";
    }
    if (after != nullptr) *after = toMicros(start + kMoves.back().shotAt);
    return out.str();
}

bool parseProbeShot(const std::string& fileName, ProbeShot& out) {
    unsigned probe = 0, shot = 0;
    char tail = 0;
    int used = 0;
    if (std::sscanf(fileName.c_str(), "probe-%u-%u.pn%c%n", &probe, &shot, &tail, &used) != 3 || tail != 'g' ||
        static_cast<std::size_t>(used) != fileName.size() || shot >= kProbeShots)
        return false;
    out = {probe, shot};
    return true;
}

std::string cutScript(const std::string& text, unsigned lines, Picos endAt) {
    std::size_t after = 0;  // just past the last line kept
    for (unsigned line = 1; line <= lines && after < text.size(); ++line) {
        const std::size_t newline = text.find('\n', after);
        after = newline == std::string::npos ? text.size() : newline + 1;
    }
    std::string cut = text.substr(0, after);
    if (!cut.empty() && cut.back() != '\n') cut.push_back('\n');
    return cut + "at " + formatTime(toMicros(endAt)) + " end\n";
}

SoakScript generateSoakScript(const SoakPlan& plan) {
    Writer w(plan.seed);
    w.comment("Soak, seed " + std::to_string(plan.seed) + ": random use of every key and both buttons, with");
    w.comment("probes of the known sequence (power on, menu key, forward, forward) after quiet spells.");
    SoakScript script;
    Picos t = kFirstEvent;
    // A probe takes the quiet spell and the sequence: keep one for the end.
    const Picos probeLength = kQuietBeforeProbe + seconds(8);
    while (true) {
        Picos spellEnd = t + plan.probeEvery;
        if (w.events() >= plan.minEvents && plan.boardTime >= t + probeLength)
            spellEnd = std::min(spellEnd, plan.boardTime - probeLength);
        while (t < spellEnd) t = w.randomStep(t);
        t = w.probe(t, script.probes++);
        if (t + probeLength > plan.boardTime && w.events() >= plan.minEvents) break;
    }
    w.line(t + milliseconds(500), "end");
    script.text = w.text();
    script.events = w.events();
    script.endTime = toMicros(t + milliseconds(500));
    return script;
}

}  // namespace vuzo::soak
