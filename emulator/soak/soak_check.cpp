#include "soak/soak_check.h"

#include <algorithm>
#include <cstdio>
#include <variant>

#include "board/s3cev40.h"
#include "frontend/run_options.h"

namespace vuzo::soak {

namespace {

constexpr std::string_view kFatalText = "*** ERROR FATAL: ";
constexpr std::array<std::string_view, 2> kNumberedTails = {") log Message : ", ") Vuzo encendido:"};

std::string at(Picos time) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6fs", toSeconds(time));
    return text;
}

std::unique_ptr<Board> freshBoard(const FirmwareImage& firmware, const std::optional<MediaPack>& media,
                                  std::optional<std::uint64_t> jitter = std::nullopt) {
    BoardOptions options;
    options.jitterSeed = jitter;
    auto board = std::make_unique<Board>(options);
    board->load(firmware, media);
    return board;
}

std::size_t digitsAt(std::string_view s, std::size_t at) {
    std::size_t n = 0;
    while (at + n < s.size() && s[at + n] >= '0' && s[at + n] <= '9') ++n;
    return n;
}

// The length of a line a handler prints whole, if one starts here.
std::size_t handlerTextAt(std::string_view s) {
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

// splitmix64's finaliser over a seed and a line number.
std::uint64_t mixed(std::uint64_t seed, std::uint64_t line) {
    std::uint64_t z = seed * 0x9E3779B97F4A7C15ull + line;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

unsigned differingPixels(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    unsigned n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n;
}

}  // namespace

ProbePanels freshBoardPanels(const FirmwareImage& firmware, const std::optional<MediaPack>& media) {
    const Script probe = Script::parseText(probeScriptText(0, milliseconds(1500)), "the probe");
    auto board = freshBoard(firmware, media);
    ProbePanels panels;
    const RunOptions options;
    for (const ScriptStep& step : probe.steps()) {
        if (queueScriptInput(*board, step)) continue;
        if (runBoardUntil(*board, step.time, options) != StopReason::TimeReached)
            throw std::runtime_error("the probe stopped a fresh board: " + board->reportText());
        ProbeShot shot{};
        if (const auto* s = std::get_if<ScriptStep::Screenshot>(&step.action);
            s != nullptr && parseProbeShot(s->file.filename().string(), shot))
            panels[shot.shot] = board->panel.grey();
    }
    return panels;
}

std::vector<std::string> checkWholeLines(std::string_view console) {
    std::vector<std::string> failures;
    // The banner goes out before any handler is installed: it ends with its second row of stars.
    const std::string stars = std::string(43, '*') + "\r\n";
    std::size_t pos = console.find(stars);
    if (pos != std::string_view::npos) pos = console.find(stars, pos + stars.size());
    if (pos == std::string_view::npos) return failures;  // the banner is still going out
    pos += stars.size();
    // What is left once the handlers' lines are taken out, with where each character was.
    std::string mainLoop;
    std::vector<std::size_t> where;
    while (pos < console.size()) {
        if (const std::size_t n = handlerTextAt(console.substr(pos)); n != 0) {
            pos += n;
            continue;
        }
        mainLoop.push_back(console[pos]);
        where.push_back(pos++);
    }
    // The main loop's own lines: "\r\nN) Vuzo encendido:\r\n", each whole; the last may still be going out.
    constexpr std::string_view kTail = ") Vuzo encendido:\r\n";
    std::string_view rest = mainLoop;
    while (!rest.empty()) {
        const std::size_t digits = rest.starts_with("\r\n") ? digitsAt(rest, 2) : 0;
        const std::string_view tail = digits == 0 ? std::string_view{} : rest.substr(2 + digits);
        if (digits != 0 && tail.starts_with(kTail)) {
            rest.remove_prefix(2 + digits + kTail.size());
            continue;
        }
        // A line the run ended in the middle of.
        if (rest.size() <= 2 ? std::string_view("\r\n").starts_with(rest)
                             : rest.starts_with("\r\n") && (digits != 0 || rest.size() == 2) &&
                                   tail.size() < kTail.size() && kTail.starts_with(tail))
            break;
        const std::size_t at = where[mainLoop.size() - rest.size()];
        std::string context(console.substr(at >= 40 ? at - 40 : 0, 80));
        for (char& c : context)
            if (c == '\r' || c == '\n') c = '|';
        failures.push_back("console byte " + std::to_string(at) + ": a line with a character lost or doubled: \"" +
                           context + "\"");
        break;
    }
    return failures;
}

std::vector<std::uint64_t> logNumbers(std::string_view console) {
    // A handler's line may cut into the main loop's, after its number: the
    // handlers' numbered lines are read where they start, the main loop's
    // once the handlers' lines are taken out, each at the place of its digits.
    std::vector<std::pair<std::size_t, std::uint64_t>> found;
    const auto value = [](std::string_view digits) {
        std::uint64_t v = 0;
        for (char c : digits) v = v * 10 + static_cast<unsigned>(c - '0');
        return v;
    };
    std::string mainLoop;
    std::vector<std::size_t> where;
    for (std::size_t pos = 0; pos < console.size();) {
        if (const std::size_t n = handlerTextAt(console.substr(pos)); n != 0) {
            if (const std::size_t digits = digitsAt(console, pos); digits != 0)
                found.emplace_back(pos, value(console.substr(pos, digits)));
            pos += n;
            continue;
        }
        mainLoop.push_back(console[pos]);
        where.push_back(pos++);
    }
    const std::string_view tail = kNumberedTails[1];
    for (std::size_t at = mainLoop.find(tail); at != std::string::npos; at = mainLoop.find(tail, at + 1)) {
        std::size_t first = at;
        while (first > 0 && mainLoop[first - 1] >= '0' && mainLoop[first - 1] <= '9') --first;
        if (first != at) found.emplace_back(where[first], value(std::string_view(mainLoop).substr(first, at - first)));
    }
    std::sort(found.begin(), found.end());
    std::vector<std::uint64_t> numbers;
    for (const auto& [at, number] : found) numbers.push_back(number);
    return numbers;
}

std::vector<std::string> checkLogNumbers(const std::vector<std::uint64_t>& numbers) {
    std::vector<std::string> failures;
    for (std::size_t i = 1; i < numbers.size(); ++i)
        if (numbers[i] <= numbers[i - 1])
            failures.push_back("log number " + std::to_string(numbers[i]) + " came after " +
                               std::to_string(numbers[i - 1]) + " (numbered line " + std::to_string(i + 1) + ")");
    return failures;
}

SoakResult runSoakScript(const Script& script, const FirmwareImage& firmware, const std::optional<MediaPack>& media,
                         const ProbePanels& fresh, const RunSettings& settings) {
    SoakResult result;
    auto board = freshBoard(firmware, media, settings.jitter);
    const RunOptions options;
    ScriptResult steps;  // performScriptStep's own checks (expect console) count here
    const auto fail = [&](const std::string& text) { result.failures.push_back(at(board->now()) + ": " + text); };
    StopReason stop = StopReason::TimeReached;
    bool ended = false;
    for (const ScriptStep& step : script.steps()) {
        if (settings.spread != 0 && settings.jitter &&
            (std::holds_alternative<ScriptStep::Hold>(step.action) ||
             std::holds_alternative<ScriptStep::Press>(step.action) ||
             std::holds_alternative<ScriptStep::Release>(step.action))) {
            ScriptStep moved = step;
            moved.time += static_cast<Picos>(mixed(*settings.jitter, step.line) % settings.spread);
            queueScriptInput(*board, moved);
            continue;
        }
        if (queueScriptInput(*board, step)) continue;
        stop = runBoardUntil(*board, step.time, options);
        if (stop != StopReason::TimeReached) break;
        ProbeShot shot{};
        if (const auto* s = std::get_if<ScriptStep::Screenshot>(&step.action);
            s != nullptr && parseProbeShot(s->file.filename().string(), shot)) {
            ++result.probeShots;
            const unsigned differ = differingPixels(board->panel.grey(), fresh[shot.shot]);
            if (differ == 0) {
                ++result.checksHeld;
                continue;
            }
            if (result.firstFailedProbeLine == 0) {
                result.firstFailedProbeLine = step.line;
                result.firstFailedProbeTime = step.time;
            }
            fail("probe " + std::to_string(shot.probe) + ", picture " + std::to_string(shot.shot) + " (line " +
                     std::to_string(step.line) + "): the panel differs from a fresh board's in " +
                 std::to_string(differ) + " pixels: the player did not answer as it should");
            continue;
        }
        if (std::holds_alternative<ScriptStep::Screenshot>(step.action) && (settings.reference || settings.record)) {
            if (settings.record) (*settings.record)[step.line] = board->panel.grey();
            if (settings.reference) {
                const auto expected = settings.reference->find(step.line);
                const unsigned differ = expected == settings.reference->end()
                                            ? 1u
                                            : differingPixels(board->panel.grey(), expected->second);
                if (differ == 0) {
                    ++result.checksHeld;
                } else {
                    fail("screenshot of line " + std::to_string(step.line) + ": the panel differs in " +
                         std::to_string(differ) + " pixels from the run without jitter");
                }
            }
            continue;
        }
        if (performScriptStep(*board, script, step, steps, [&](const std::string& text) { fail(text); })) {
            ended = true;
            break;
        }
    }
    if (stop == StopReason::TimeReached && !ended) stop = runBoardUntil(*board, script.endTime(), options);
    result.completed = stop == StopReason::TimeReached;
    result.checksHeld += steps.checksHeld;
    result.boardTime = board->now();

    if (board->diag.hasFaults())
        fail("the emulator reported a fault:\n" + board->reportText());
    else if (!result.completed)
        fail("the run stopped before the script's end");
    else
        ++result.checksHeld;

    const std::string console = board->console.text();
    if (const std::size_t fatal = console.find(kFatalText); fatal != std::string::npos)
        fail("the console shows a fatal error: " + console.substr(fatal, 120));
    else
        ++result.checksHeld;

    const std::vector<std::string> cut = checkWholeLines(console);
    for (const std::string& text : cut) fail(text);
    if (cut.empty()) ++result.checksHeld;

    const std::vector<std::uint64_t> numbers = logNumbers(console);
    result.logLines = static_cast<unsigned>(numbers.size());
    const std::vector<std::string> disorder = checkLogNumbers(numbers);
    for (const std::string& text : disorder) fail(text);
    if (numbers.size() > 1) result.checksHeld += static_cast<unsigned>(numbers.size() - 1 - disorder.size());
    return result;
}

}  // namespace vuzo::soak
