/*
 * Plays a script against a board whose clock an outer loop advances: runScript runs the board to
 * nextTime(), calls act(), and repeats until finished(). act() merges two streams by time: the
 * `at` steps, walked by nextAt_, and the sequence lines, which followSequence() turns into timed
 * steps once moment_ is known. An open wait holds back the sequence but not the `at` steps; the
 * console watcher notes when its text is shown, and settleWait() moves moment_ there. Inputs
 * bypass the merge and go on the board's queue as soon as they have a time.
 */
#include "frontend/script_player.h"

#include <algorithm>

namespace vuzo {

namespace {

constexpr std::size_t kConsoleTail = 200;

// Which of two due steps runs first: by time, a saved state and `end`
// after the rest of their time, then in the order of the file.
bool runsBefore(const ScriptStep& a, const ScriptStep& b) {
    if (a.time != b.time) return a.time < b.time;
    if (rankAtItsTime(a) != rankAtItsTime(b)) return rankAtItsTime(a) < rankAtItsTime(b);
    return a.line < b.line;
}

}  // namespace

ScriptPlayer::ScriptPlayer(Board& board, const Script& script, ScriptLog log, ScriptLog saved)
    : board_(board), script_(script), log_(std::move(log)), saved_(std::move(saved)) {
    // All `at` inputs are queued before the board runs. After a resume, those the loaded board
    // already holds are left out, or they would land twice.
    for (const ScriptStep& step : script.steps())
        if (!script.resumedAt() || !scriptInputQueued(board, step)) queueScriptInput(board, step);
    watchConsoleChecks(board, script);
    if (script.resumedAt()) moment_ = *script.resumedAt();
    skipInputs();
}

ScriptPlayer::~ScriptPlayer() { board_.console.setWatcher({}); }

void ScriptPlayer::skipInputs() {
    // Keeps nextAt_ off input steps; nextDue(), nextTime() and allRun() rely on that.
    const auto& steps = script_.steps();
    while (nextAt_ < steps.size() && isScriptInput(steps[nextAt_])) ++nextAt_;
}

void ScriptPlayer::act() {
    while (!ended_ && !stopped_) {
        followSequence();
        const bool waiting = wait_.has_value();
        settleWait();
        if (stopped_) return;
        // Goes round again before picking a step, because a line just given its time may be due
        // earlier than the next `at` step.
        if (waiting && !wait_) continue;  // the moment has moved: the next lines have their times
        const ScriptStep* due = nextDue();
        if (due == nullptr) return;
        // A copy, because pop_front() destroys the element `due` points to.
        ScriptStep step = *due;
        if (!timed_.empty() && due == &timed_.front()) {
            timed_.pop_front();
        } else {
            ++nextAt_;
            skipInputs();
        }
        perform(step);
    }
}

void ScriptPlayer::followSequence() {
    const auto& sequence = script_.sequence();
    while (!wait_ && !stopped_ && nextSequenced_ < sequence.size()) {
        const SequenceLine& line = sequence[nextSequenced_];
        if (const auto* wait = std::get_if<SequenceLine::WaitConsole>(&line.what)) {
            openWait(line, *wait);
            return;
        }
        const auto& after = std::get<SequenceLine::After>(line.what);
        // Compared by subtraction, so that a sum beyond kNever is never formed.
        if (after.delay >= kNever - moment_)
            return failAndStop(line.line, "'after' comes beyond the last time the board can count");
        ScriptStep step{line.line, moment_ + after.delay, after.action};
        Picos reaches = step.time;
        if (const auto* hold = std::get_if<ScriptStep::Hold>(&step.action)) {
            if (hold->duration >= kNever - step.time)
                return failAndStop(line.line, "the hold ends beyond the last time the board can count");
            reaches += hold->duration;
        }
        // A hold can outlast the lines after it: `after 1s hold left 5s` then `after 1s type "x"`
        // puts the typing at 2s, while sequenceEnd_ stays at 6s. The moment moves to the press,
        // not to the release.
        sequenceEnd_ = std::max(sequenceEnd_, reaches);
        moment_ = step.time;
        ++nextSequenced_;
        if (!queueScriptInput(board_, step)) timed_.push_back(std::move(step));
    }
}

void ScriptPlayer::openWait(const SequenceLine& line, const SequenceLine::WaitConsole& wait) {
    const Picos deadline = wait.within >= kNever - moment_ ? kNever : moment_ + wait.within;
    // Keeps pointers into the script's sequence, so the script must outlive the player.
    wait_ = OpenWait{&line, &wait, moment_, deadline, std::nullopt};
    // What the board sent while it ran past the moment counts as well.
    const auto& received = board_.console.received();
    for (std::size_t last = 0; last < received.size(); ++last) {
        if (completesText(last)) {
            wait_->shownAt = received[last].time;
            return;
        }
    }
    // Reached only if the text has not been shown yet. The first completion is kept and stops the
    // board's run, so that act() can time the following lines from it.
    board_.console.setWatcher([this](std::uint8_t) {
        if (!wait_ || wait_->shownAt) return;
        // The console keeps bytes bounded: the byte just sent is the last one kept.
        const auto& kept = board_.console.received();
        const std::size_t last = kept.size() - 1;
        if (!completesText(last)) return;
        wait_->shownAt = kept[last].time;
        board_.stopRunEarly();
    });
}

bool ScriptPlayer::completesText(std::size_t last) const {
    const auto& received = board_.console.received();
    const std::string& text = wait_->wait->text;
    // Too few bytes so far to hold the text; this also keeps the subtraction below from wrapping.
    if (last + 1 < text.size()) return false;
    const std::size_t first = last + 1 - text.size();
    // Testing the first byte is enough, as later bytes were sent no earlier. The strict comparison
    // keeps a byte that completed one wait out of the next: after a wait for "aa", a second one
    // needs two further bytes.
    if (received[first].time <= wait_->from) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (received[first + i].byte != static_cast<std::uint8_t>(text[i])) return false;
    return true;
}

void ScriptPlayer::settleWait() {
    if (!wait_) return;
    const OpenWait& open = *wait_;
    // The time shown is tested before the clock, so text completed exactly at the deadline holds
    // even if the board has run past it.
    if (open.shownAt && *open.shownAt <= open.deadline) {
        moment_ = *open.shownAt;
        ++result_.checksHeld;
    } else if (board_.now() >= open.deadline) {
        const std::string console = board_.console.textSince(0);
        const std::size_t tail = console.size() > kConsoleTail ? console.size() - kConsoleTail : 0;
        const std::string why = "the console has not shown " + quotedText(open.wait->text) + " within " +
                                formatTime(open.wait->within) + " (from " + formatTime(open.from) + " to " +
                                formatTime(open.deadline) + "); its last " + std::to_string(kConsoleTail) +
                                " characters: " + quotedText(console.substr(tail));
        // `open` refers into wait_, so the line number and the message are taken before the reset.
        const unsigned line = open.line->line;
        board_.console.setWatcher({});
        wait_.reset();
        // Steps past the failed wait, which result() would otherwise also count as a check not
        // run.
        ++nextSequenced_;
        return failAndStop(line, why + "; the script stops here");
    } else {
        return;
    }
    board_.console.setWatcher({});
    wait_.reset();
    ++nextSequenced_;
}

const ScriptStep* ScriptPlayer::nextDue() const {
    const ScriptStep* first = nextAt_ < script_.steps().size() ? &script_.steps()[nextAt_] : nullptr;
    if (!timed_.empty() && (first == nullptr || runsBefore(timed_.front(), *first))) first = &timed_.front();
    return first != nullptr && first->time <= board_.now() ? first : nullptr;
}

void ScriptPlayer::perform(const ScriptStep& step) {
    // A screenshot that could not be written adds a failure, so an unchanged count means the file
    // was saved.
    const std::size_t failures = result_.failures.size();
    if (performScriptStep(board_, script_, step, result_, log_)) ended_ = true;
    if (const auto* shot = std::get_if<ScriptStep::Screenshot>(&step.action);
        shot != nullptr && saved_ && result_.failures.size() == failures)
        saved_(shot->file.string());
}

void ScriptPlayer::failAndStop(unsigned line, const std::string& why) {
    result_.failures.push_back(script_.name() + ":" + std::to_string(line) + ": " + why);
    if (log_) log_(result_.failures.back());
    stopped_ = true;
}

bool ScriptPlayer::allRun() const {
    return nextAt_ == script_.steps().size() && timed_.empty() && !wait_ &&
           nextSequenced_ == script_.sequence().size();
}

Picos ScriptPlayer::endTime() const { return std::max(script_.endTime(), sequenceEnd_); }

Picos ScriptPlayer::nextTime() const {
    if (ended_ || stopped_) return board_.now();
    if (allRun()) return endTime();
    Picos next = kNever;
    if (nextAt_ < script_.steps().size()) next = script_.steps()[nextAt_].time;
    if (!timed_.empty()) next = std::min(next, timed_.front().time);
    if (wait_) next = std::min(next, wait_->deadline);
    return next;
}

// Having run every line is not enough: queued inputs, such as a hold's release, may still lie
// ahead, so the board must also reach endTime().
bool ScriptPlayer::finished() const { return ended_ || stopped_ || (allRun() && board_.now() >= endTime()); }

ScriptResult ScriptPlayer::result(StopReason stop) const {
    ScriptResult result = result_;
    result.stop = stop;
    // A failed `expect` does not prevent completion; only a stop or lines left over do.
    result.completed = !stopped_ && allRun() && (ended_ || board_.now() >= endTime());
    for (std::size_t i = nextAt_; i < script_.steps().size(); ++i)
        result.checksNotRun += isCheck(script_.steps()[i].action);
    for (const ScriptStep& step : timed_) result.checksNotRun += isCheck(step.action);
    const auto& sequence = script_.sequence();
    // A wait still open is at nextSequenced_ and so counts as a check not run.
    for (std::size_t i = nextSequenced_; i < sequence.size(); ++i) {
        const auto* after = std::get_if<SequenceLine::After>(&sequence[i].what);
        result.checksNotRun += after == nullptr || isCheck(after->action);
    }
    result.endedAt = board_.now();
    return result;
}

ScriptResult runScript(Board& board, const Script& script, const RunOptions& options, const ScriptLog& log) {
    ScriptPlayer player(board, script, log, options.onScreenshot);
    StopReason stop = StopReason::TimeReached;
    // Must come before the first nextTime(), which knows nothing of `wait` and `after` lines until
    // act() has taken them up.
    player.act();
    while (!player.finished()) {
        stop = runBoardUntil(board, player.nextTime(), options);
        if (stop != StopReason::TimeReached) break;
        player.act();
    }
    return player.result(stop);
}

}  // namespace vuzo
