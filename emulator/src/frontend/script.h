// Scripts for the runner: what a user does to the board and what the board
// should show. Three kinds of line:
//
//   at TIME ACTION                       the action at an absolute board time (from power-on)
//   after DURATION ACTION                the action DURATION after the moment the script has reached
//   wait console "TEXT" within DURATION  the script goes on once the console has shown TEXT
//
// The moment the script has reached starts at power-on; each `after` moves
// it to its own time, each `wait` to the time TEXT was shown (its last
// byte), counting only what the console sent after the moment before. A
// wait that DURATION passes first fails, and the script stops there. `at`
// lines do not move the moment.
//
// Actions:
//   press INPUT                the finger goes down (INPUT: key 0..key F, left, right)
//   release INPUT              ... and up
//   hold INPUT DURATION        press, and release DURATION later
//   type "TEXT"                bytes typed on the serial console
//   screenshot FILE            the panel as a PNG; FILE relative to the script's folder
//   expect console "TEXT"      the console has shown TEXT by then (anywhere since power-on)
//   expect screen FILE         the panel is the picture in FILE, pixel for pixel
//   bounce [INPUT] on [DURATION] [seed N]   contact bounce for every input, or for one
//   bounce [INPUT] off
//   save-state FILE            the whole board as a state file (vuzo-emu --load-state), after
//                              the other actions at its time; FILE relative to the script's folder
//   end                        the run stops here; no `at` line may come later
//
// TIME and DURATION: a decimal number and a unit, s, ms or us (1.5s, 1800ms,
// 250us). Strings are in double quotes with the escapes \r \n \t \\ \" \xNN;
// a file name may be quoted or bare. # starts a comment outside a string;
// blank lines do nothing. `at` lines need not be in time order: they run by
// time, equal times in the order of the file, `end` after everything at its
// time. `wait` and `after` lines run in the order of the file. Without `end`
// the run stops after the last step (for a hold, its release). The whole
// file is checked before anything runs.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "board/inputs.h"
#include "board/s3cev40.h"
#include "core/time.h"
#include "frontend/run_options.h"

namespace vuzo {

struct ScriptStep {
    struct Press { Input input; bool operator==(const Press&) const = default; };
    struct Release { Input input; bool operator==(const Release&) const = default; };
    struct Hold { Input input; Picos duration; bool operator==(const Hold&) const = default; };
    struct Type { std::string bytes; bool operator==(const Type&) const = default; };
    struct Screenshot { std::filesystem::path file; bool operator==(const Screenshot&) const = default; };
    struct ExpectConsole { std::string text; bool operator==(const ExpectConsole&) const = default; };
    struct ExpectScreen { std::filesystem::path file; bool operator==(const ExpectScreen&) const = default; };
    // `input` empty: every input; `bounce` empty: off.
    struct SetBounce {
        std::optional<Input> input;
        std::optional<Bounce> bounce;
        bool operator==(const SetBounce&) const = default;
    };
    struct SaveState { std::filesystem::path file; bool operator==(const SaveState&) const = default; };
    struct End { bool operator==(const End&) const = default; };
    using Action = std::variant<Press, Release, Hold, Type, Screenshot, ExpectConsole, ExpectScreen, SetBounce, SaveState,
                                End>;

    unsigned line;
    Picos time;
    Action action;
};

// A `wait` or `after` line: timed from the moment the script has reached,
// which only the run tells.
struct SequenceLine {
    struct WaitConsole {
        std::string text;
        Picos within;
        bool operator==(const WaitConsole&) const = default;
    };
    struct After {
        Picos delay;
        ScriptStep::Action action;
        bool operator==(const After&) const = default;
    };

    unsigned line;
    std::variant<WaitConsole, After> what;
};

// Whether an action is a check that counts towards the script's outcome.
bool isCheck(const ScriptStep::Action& action);
// Where a step runs among those of its time: 0 with the others in the
// order of the file, 1 a saved state (which keeps what they did), 2 the end.
int rankAtItsTime(const ScriptStep& step);

class Script {
public:
    // Throws InputError "FILE:LINE: what is wrong" for the first bad line.
    static Script parse(const std::string& path);
    // `name` stands for the file in messages; relative screenshots go to
    // `folder`; `text` is the file from line `firstLine` on (a piece of a
    // longer script).
    static Script parseText(std::string_view text, std::string name, std::filesystem::path folder = {},
                            unsigned firstLine = 1);

    const std::string& name() const { return name_; }
    // The `at` lines, in the order they run.
    const std::vector<ScriptStep>& steps() const { return steps_; }
    // The `wait` and `after` lines, in the order of the file.
    const std::vector<SequenceLine>& sequence() const { return sequence_; }
    // Of the `at` lines: the time of `end`, or else that of the last step (a
    // hold's release). The sequence's times are known only as it runs.
    Picos endTime() const;
    // For a run from a state saved at `time`: the `at` lines from then on
    // only, the earlier ones being in the state already (a hold's release
    // among them); the `wait` and `after` lines start from `time`.
    Script from(Picos time) const;
    // The time from() was given: a player queues no input the board has queued already.
    std::optional<Picos> resumedAt() const { return resumedAt_; }

private:
    std::string name_;
    std::optional<Picos> resumedAt_;
    std::vector<ScriptStep> steps_;
    std::vector<SequenceLine> sequence_;
};

struct ScriptResult {
    unsigned checksHeld = 0;    // waits that saw their text count as checks
    // One "FILE:LINE: ..." per failed check or wait, or screenshot that could not be written.
    std::vector<std::string> failures;
    unsigned checksNotRun = 0;  // the run stopped before their time
    bool completed = false;     // every line ran
    StopReason stop = StopReason::TimeReached;
    Picos endedAt = 0;
};

// Receives each failure as it happens, and notes (a screenshot of a dark panel).
using ScriptLog = std::function<void(const std::string&)>;

// A press, release or hold goes on the board's own input queue, so it lands
// on its exact time whatever drives the board; false for any other step.
bool queueScriptInput(Board& board, const ScriptStep& step);
bool isScriptInput(const ScriptStep& step);
// Whether the board has queued the step's input already: a run from a state
// queues none that the run which saved it queued.
bool scriptInputQueued(const Board& board, const ScriptStep& step);

// Carries out any other step, at its time: typing, a screenshot, a check (its
// outcome counted in `result`), bounce. True for `end`.
bool performScriptStep(Board& board, const Script& script, const ScriptStep& step, ScriptResult& result,
                       const ScriptLog& log);

// Has the console watch for the texts of the script's console checks, so
// that each looks back to power-on however long the run (see SerialConsole).
void watchConsoleChecks(Board& board, const Script& script);

// Runs `board` through the script (in step with the wall clock with
// options.realtime), with a ScriptPlayer (frontend/script_player.h). Stops
// early at a fault in strict mode, an external stop or a wait that failed.
ScriptResult runScript(Board& board, const Script& script, const RunOptions& options, const ScriptLog& log = {});

// A step's action without its time ("hold left 300ms"), for a command given
// while the board runs; relative files go to `folder`. Throws InputError
// with what is wrong.
ScriptStep::Action parseScriptAction(std::string_view words, const std::filesystem::path& folder = {});

// 1500 ms as "1.5s": the shortest exact decimal in seconds.
std::string formatTime(Picos time);
// Bytes as a script string, quotes included: "12\r\n".
std::string quotedText(std::string_view bytes);

}  // namespace vuzo
