/*
 * Drives a board through a script and turns what the panel and console show into a count of checks
 * held and a list of failures. The run object hooks the console, so bytes are judged while the
 * board runs. run() takes a whole script or successive pieces of one in time order; it queues
 * inputs ahead and advances the board to the other steps. finish() comes once, last: it runs on to
 * the end time and flushes the console readers, whose verdicts need the bytes they still hold
 * back.
 */
#include "soak/soak_check.h"

#include <algorithm>
#include <cstdio>
#include <variant>

#include "board/s3cev40.h"
#include "frontend/run_options.h"

namespace vuzo::soak {

namespace {

// The soak listens to nothing the codec puts out, and reads the console as
// it comes: a little of each kept will do.
constexpr std::size_t kSoundKept = 4096;
constexpr std::size_t kConsoleKept = 4096;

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
    board->codec.setOutputKept(kSoundKept);
    board->console.setKept(kConsoleKept);
    board->load(firmware, media);
    return board;
}

// splitmix64's finaliser over a seed and a line number.
std::uint64_t mixed(std::uint64_t seed, std::uint64_t line) {
    std::uint64_t z = seed * 0x9E3779B97F4A7C15ull + line;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Counts over the shorter of the two pictures; bytes past that length do not add to the count.
unsigned differingPixels(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    unsigned n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n;
}

// One soak run: a fresh board driven through one script or through the
// pieces of one, and judged as it goes.
class SoakRun {
public:
    SoakRun(const FirmwareImage& firmware, const std::optional<MediaPack>& media, const ProbePanels& fresh,
            const RunSettings& settings)
        : board_(freshBoard(firmware, media, settings.jitter)), fresh_(fresh), settings_(settings) {
        if (!settings.fromState.empty()) scriptFrom_ = loadStateFile(*board_, settings.fromState).scriptFrom;
        // The listener holds `this`, so the run must stay where it was built while the board
        // lives. One byte may yield several numbers, as LogNumbers holds back a handler's number
        // until an earlier one of the main loop's is complete.
        board_->console.setListener([this](std::uint8_t byte) {
            const char c = static_cast<char>(byte);
            for (std::uint64_t number : numbers_.feed(c)) order_.add(number);
            wholeLines_.feed(c);
            fatal_.feed(c);
        });
    }

    // False once the run has stopped (a fault, the script's end, or the board kept).
    bool run(const Script& whole) {
        // From a state: the script from its time, less the inputs its own run queued already.
        const Script fromThere = scriptFrom_ ? whole.from(*scriptFrom_) : Script{};
        const Script& script = scriptFrom_ ? fromThere : whole;
        for (std::size_t i = 0; i < script.steps().size(); ++i) {
            const ScriptStep& step = script.steps()[i];
            if (isScriptInput(step)) {
                // Inputs are queued without moving the board on. With a spread, one may land after
                // screenshots that follow it in the script.
                queueInput(script, movedInput(step));
                continue;
            }
            // The first step other than an input at or after keepAt ends the run unperformed.
            // Inputs before it are queued already, even those timed past keepAt, so keep() goes on
            // from index i and queues none of them twice.
            if (settings_.keepAt && step.time >= *settings_.keepAt) {
                keep(script, i);
                return false;
            }
            stop_ = runBoardUntil(*board_, step.time, options_);
            if (stop_ != StopReason::TimeReached) return false;
            ProbeShot shot{};
            if (const auto* s = std::get_if<ScriptStep::Screenshot>(&step.action);
                s != nullptr && parseProbeShot(s->file.filename().string(), shot)) {
                compareProbe(step, shot);
                continue;
            }
            if (std::holds_alternative<ScriptStep::Screenshot>(step.action) && (settings_.reference || settings_.record)) {
                compareWithReference(step);
                continue;
            }
            // True means that the step ended the script itself. stop_ is still TimeReached then,
            // so ended_ is what keeps finish() from running on to the end time.
            if (performScriptStep(*board_, script, step, steps_, [&](const std::string& text) { fail(text); })) {
                ended_ = true;
                return false;
            }
        }
        return true;
    }

    SoakResult finish(Picos endTime) {
        if (kept_) return result_;
        if (settings_.keepAt) {
            // Every step ran before the time to keep the board at: its inputs are all queued.
            if (stop_ == StopReason::TimeReached && !ended_) keep(Script{}, 0);
            return result_;
        }
        if (stop_ == StopReason::TimeReached && !ended_) stop_ = runBoardUntil(*board_, endTime, options_);
        result_.completed = stop_ == StopReason::TimeReached;
        result_.checksHeld += steps_.checksHeld;
        result_.boardTime = board_->now();

        // Faults are looked at first because a fault can also be what stopped the run: one cause
        // then gives one failure.
        if (board_->diag.hasFaults())
            fail("the emulator reported a fault:\n" + board_->reportText());
        else if (!result_.completed)
            fail("the run stopped before the script's end");
        else
            ++result_.checksHeld;

        if (fatal_.seen())
            fail("the console shows a fatal error: " + fatal_.text());
        else
            ++result_.checksHeld;

        // finish() has to come before failures(): a bad line can still sit in the lookahead, or
        // wait for the bytes after it that its message shows.
        wholeLines_.finish();
        for (const std::string& text : wholeLines_.failures()) fail(text);
        if (wholeLines_.failures().empty()) ++result_.checksHeld;

        for (std::uint64_t number : numbers_.finish()) order_.add(number);
        result_.logLines = static_cast<unsigned>(order_.numbers());
        for (const std::string& text : order_.messages()) fail(text);
        // LogOrder counts past the messages it keeps: with 130 out of order there are 100
        // messages, and this adds one for the other 30.
        if (order_.outOfOrder() > order_.messages().size())
            fail(std::to_string(order_.outOfOrder() - order_.messages().size()) + " more log numbers out of order");
        // N numbers make N - 1 comparisons: 5 numbers with 1 out of order hold 5 - 1 - 1 = 3
        // checks. The guard keeps the unsigned subtraction from wrapping when no number came.
        if (order_.numbers() > 1)
            result_.checksHeld += static_cast<unsigned>(order_.numbers() - 1 - order_.outOfOrder());
        return result_;
    }

private:
    void fail(const std::string& text) {
        // This is the board's time when the failure is found. One found in finish() carries the
        // time the run stopped at, which can be later than the bytes that caused it.
        if (!result_.firstFailureTime) result_.firstFailureTime = board_->now();
        result_.failures.push_back(at(board_->now()) + ": " + text);
    }

    void queueInput(const Script& script, const ScriptStep& step) {
        // A resumed script asks the board first: keep() queued the inputs still to come before it
        // saved, and queuing one again would give it twice.
        if (script.resumedAt() && scriptInputQueued(*board_, step)) return;
        queueScriptInput(*board_, step);
    }

    // The shift depends on the seed, the spread and the line alone, so a run from a saved state
    // with the same settings moves an input to the time it was queued at, and scriptInputQueued
    // can be asked about the moved step.
    ScriptStep movedInput(const ScriptStep& step) const {
        ScriptStep moved = step;
        // Testing spread first keeps the remainder below from dividing by zero. The shift is 0 to
        // spread - 1: a mixed value of 2345 with a spread of 1000 gives 345.
        if (settings_.spread != 0 && settings_.jitter)
            moved.time += static_cast<Picos>(mixed(*settings_.jitter, step.line) % settings_.spread);
        return moved;
    }

    // The board at keepAt with every input still to come queued, so that it
    // goes on as this run would with no script at all; the run ends there.
    void keep(const Script& script, std::size_t from) {
        kept_ = true;
        if (runBoardUntil(*board_, *settings_.keepAt, options_) != StopReason::TimeReached) return;
        // Queuing has to come before the save, or the file would lack these inputs. Steps that are
        // not inputs are left out of it.
        for (std::size_t i = from; i < script.steps().size(); ++i)
            if (isScriptInput(script.steps()[i])) queueInput(script, movedInput(script.steps()[i]));
        saveStateFile(*board_, settings_.keepIn, *settings_.keepAt);
    }

    void compareProbe(const ScriptStep& step, ProbeShot shot) {
        ++result_.probeShots;
        const unsigned differ = differingPixels(board_->panel.grey(), fresh_[shot.shot]);
        if (differ == 0) {
            ++result_.checksHeld;
            return;
        }
        if (result_.firstFailedProbeLine == 0) {
            result_.firstFailedProbeLine = step.line;
            result_.firstFailedProbeTime = step.time;
        }
        fail("probe " + std::to_string(shot.probe) + ", picture " + std::to_string(shot.shot) + " (line " +
             std::to_string(step.line) + "): the panel differs from a fresh board's in " + std::to_string(differ) +
             " pixels: the player did not answer as it should");
    }

    // The panel at a screenshot that is not a probe's, against the run
    // without jitter, or kept to be that run.
    void compareWithReference(const ScriptStep& step) {
        if (settings_.record) (*settings_.record)[step.line] = board_->panel.grey();
        if (!settings_.reference) return;
        const auto expected = settings_.reference->find(step.line);
        // A screenshot with no panel in the reference counts as 1 differing pixel, so it fails
        // instead of passing unseen.
        const unsigned differ =
            expected == settings_.reference->end() ? 1u : differingPixels(board_->panel.grey(), expected->second);
        if (differ == 0) {
            ++result_.checksHeld;
        } else {
            fail("screenshot of line " + std::to_string(step.line) + ": the panel differs in " +
                 std::to_string(differ) + " pixels from the run without jitter");
        }
    }

    std::unique_ptr<Board> board_;
    // The caller's panels must outlive the run. settings_ is a copy, but its reference and record
    // pointers still lead to the caller's maps.
    const ProbePanels& fresh_;
    const RunSettings settings_;
    const RunOptions options_;
    SoakResult result_;
    ScriptResult steps_;  // performScriptStep's own checks (expect console) count here
    StopReason stop_ = StopReason::TimeReached;
    bool ended_ = false;
    bool kept_ = false;
    std::optional<Picos> scriptFrom_;  // a run from a saved state: the script's time it goes on from
    LogNumbers numbers_;
    LogOrder order_;
    WholeLines wholeLines_;
    FatalReport fatal_;
};

unsigned lineCount(std::string_view text) {
    unsigned lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

}  // namespace

// Plays one probe on a board without jitter and keeps a panel per picture number. It throws if the
// board stops early, since later runs are judged by these panels.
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

SoakResult runSoakScript(const Script& script, const FirmwareImage& firmware, const std::optional<MediaPack>& media,
                         const ProbePanels& fresh, const RunSettings& settings) {
    SoakRun run(firmware, media, fresh, settings);
    run.run(script);
    return run.finish(script.endTime());
}

SoakResult runSoakPlan(const SoakPlan& plan, const FirmwareImage& firmware, const std::optional<MediaPack>& media,
                       const ProbePanels& fresh, const RunSettings& settings) {
    SoakRun run(firmware, media, fresh, settings);
    SoakGenerator generator(plan);
    const std::string name = "seed " + std::to_string(plan.seed);
    unsigned firstLine = 1;
    while (!generator.done()) {
        const std::string piece = generator.next();
        const Script script = Script::parseText(piece, name, {}, firstLine);
        // Line numbers go on across pieces: after 10 lines starting at 1, the next piece starts at
        // 11. Input shifts, reference panels and failure messages go by line, so starting again at
        // 1 would mix the pieces up.
        firstLine += lineCount(piece);
        if (!run.run(script)) break;
    }
    // A run cut short by a fault has not generated the rest: the end is where the plan's would be.
    while (!generator.done()) generator.next();
    SoakResult result = run.finish(generator.endTime());
    // Read once the generator is drained, so a run cut short still reports the events of the whole
    // plan.
    result.events = generator.events();
    return result;
}

}  // namespace vuzo::soak
