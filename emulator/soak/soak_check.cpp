#include "soak/soak_check.h"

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

std::unique_ptr<Board> freshBoard(const FirmwareImage& firmware, const std::optional<MediaPack>& media) {
    auto board = std::make_unique<Board>();
    board->load(firmware, media);
    return board;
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

std::vector<std::uint64_t> logNumbers(std::string_view console) {
    std::vector<std::uint64_t> numbers;
    for (std::size_t pos = console.find(')'); pos != std::string_view::npos; pos = console.find(')', pos + 1)) {
        bool numbered = false;
        for (std::string_view tail : kNumberedTails) numbered |= console.substr(pos).starts_with(tail);
        std::size_t first = pos;
        while (first > 0 && console[first - 1] >= '0' && console[first - 1] <= '9') --first;
        if (!numbered || first == pos) continue;
        std::uint64_t value = 0;
        for (std::size_t i = first; i < pos; ++i) value = value * 10 + static_cast<unsigned>(console[i] - '0');
        numbers.push_back(value);
    }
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

StateFileInfo keepStateAt(const Script& script, const FirmwareImage& firmware, const std::optional<MediaPack>& media,
                          Picos at, const std::string& path) {
    auto board = freshBoard(firmware, media);
    const RunOptions options;
    ScriptResult ignored;
    for (const ScriptStep& step : script.steps()) {
        if (step.time >= at) break;
        if (queueScriptInput(*board, step)) continue;
        if (runBoardUntil(*board, step.time, options) != StopReason::TimeReached) break;
        // The soak compares its probe pictures in memory; it writes none.
        if (!std::holds_alternative<ScriptStep::Screenshot>(step.action))
            performScriptStep(*board, script, step, ignored, {});
    }
    if (board->now() < at) runBoardUntil(*board, at, options);
    return saveStateFile(*board, path, at);
}

SoakResult runSoakScript(const Script& whole, const FirmwareImage& firmware, const std::optional<MediaPack>& media,
                         const ProbePanels& fresh, const std::string& fromState) {
    SoakResult result;
    auto board = freshBoard(firmware, media);
    Script fromThere;
    if (!fromState.empty()) fromThere = whole.from(loadStateFile(*board, fromState).scriptFrom);
    const Script& script = fromState.empty() ? whole : fromThere;
    const RunOptions options;
    ScriptResult steps;  // performScriptStep's own checks (expect console) count here
    const auto fail = [&](const std::string& text) { result.failures.push_back(at(board->now()) + ": " + text); };
    StopReason stop = StopReason::TimeReached;
    bool ended = false;
    for (const ScriptStep& step : script.steps()) {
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

    const std::vector<std::uint64_t> numbers = logNumbers(console);
    result.logLines = static_cast<unsigned>(numbers.size());
    const std::vector<std::string> disorder = checkLogNumbers(numbers);
    for (const std::string& text : disorder) fail(text);
    if (numbers.size() > 1) result.checksHeld += static_cast<unsigned>(numbers.size() - 1 - disorder.size());
    return result;
}

}  // namespace vuzo::soak
