// A script played against a board as the board's time reaches its lines.
// The loop that drives the board (the runner's, or the window's in real
// time) asks when the player must act next, runs the board up to then, and
// lets it act. A `wait` watches the console and stops the board early, at
// the moment its text is shown; the `after` lines that follow take their
// times from that moment. Presses and releases go on the board's own input
// queue as soon as their times are known, so they land on their exact times
// whatever the slicing.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include "frontend/script.h"

namespace vuzo {

class ScriptPlayer {
public:
    // `log` hears each failure as it happens, and notes; `saved` the file of
    // each screenshot as it is saved.
    ScriptPlayer(Board& board, const Script& script, ScriptLog log = {}, ScriptLog saved = {});
    ~ScriptPlayer();
    ScriptPlayer(const ScriptPlayer&) = delete;
    ScriptPlayer& operator=(const ScriptPlayer&) = delete;

    // Carries out everything due by the board's present time.
    void act();
    // When the board must next stop for the player: the next step, an open
    // wait's deadline, or the script's end; the present time once it has ended.
    Picos nextTime() const;
    bool finished() const;
    ScriptResult result(StopReason stop) const;

private:
    struct OpenWait {
        const SequenceLine* line;
        const SequenceLine::WaitConsole* wait;
        Picos from;      // the text counts only in bytes sent after this time
        Picos deadline;  // kNever: beyond what the board can count
        std::optional<std::size_t> shownAt;  // the console byte that completed the text
    };

    // Takes the sequence's lines in order up to the next wait, timing each
    // `after` from the moment reached, and opens that wait.
    void followSequence();
    // Moves past the `at` presses and releases, which are queued already.
    void skipInputs();
    void openWait(const SequenceLine& line, const SequenceLine::WaitConsole& wait);
    // Whether the console's byte `last` completes the wait's text.
    bool completesText(std::size_t last) const;
    // Ends the open wait if its text has been shown or its time has run out.
    void settleWait();
    // The earliest step whose time has come (the `at` lines and the timed
    // sequence merged by time, then file order, `end` last), or null.
    const ScriptStep* nextDue() const;
    void perform(const ScriptStep& step);
    // Stops the script at `line` for `why`.
    void failAndStop(unsigned line, const std::string& why);
    bool allRun() const;
    Picos endTime() const;

    Board& board_;
    const Script& script_;
    ScriptLog log_;
    ScriptLog saved_;
    std::size_t nextAt_ = 0;        // into script_.steps()
    std::deque<ScriptStep> timed_;  // sequence steps whose time is known, in time order
    std::size_t nextSequenced_ = 0; // into script_.sequence()
    Picos moment_ = 0;              // the moment the sequence has reached
    Picos sequenceEnd_ = 0;         // the last time a sequence step reaches (a hold's release)
    std::optional<OpenWait> wait_;
    bool ended_ = false;
    bool stopped_ = false;  // a wait failed, or a time went past what the board counts
    ScriptResult result_;
};

}  // namespace vuzo
