// Scripts for the runner: what a user does to the board and what the board
// should show, one action a line at an absolute board time (from power-on).
//
//   at TIME press INPUT            the finger goes down (INPUT: key 0..key F, left, right)
//   at TIME release INPUT          ... and up
//   at TIME hold INPUT DURATION    press, and release DURATION later
//   at TIME type "TEXT"            bytes typed on the serial console
//   at TIME screenshot FILE        the panel as a PNG; FILE relative to the script's folder
//   at TIME expect console "TEXT"  the console has shown TEXT by then (anywhere since power-on)
//   at TIME bounce [INPUT] on [DURATION] [seed N]   contact bounce for every input, or for one
//   at TIME bounce [INPUT] off
//   at TIME save-state FILE        the whole board as a state file (vuzo-emu --load-state), after the
//                                  other steps at its time; FILE relative to the script's folder
//   at TIME end                    the run stops here; nothing may come later
//
// TIME and DURATION: a decimal number and a unit, s, ms or us (1.5s, 1800ms,
// 250us). Strings are in double quotes with the escapes \r \n \t \\ \" \xNN;
// a file name may be quoted or bare. # starts a comment outside a string;
// blank lines do nothing. Lines need not be in time order: the steps run by
// time, equal times in the order of the file, `end` after everything at its
// time. Without `end` the run stops after the last step (for a hold, its
// release). The whole file is checked before anything runs.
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
    // `input` empty: every input; `bounce` empty: off.
    struct SetBounce {
        std::optional<Input> input;
        std::optional<Bounce> bounce;
        bool operator==(const SetBounce&) const = default;
    };
    struct SaveState { std::filesystem::path file; bool operator==(const SaveState&) const = default; };
    struct End { bool operator==(const End&) const = default; };
    using Action = std::variant<Press, Release, Hold, Type, Screenshot, ExpectConsole, SetBounce, SaveState, End>;

    unsigned line;
    Picos time;
    Action action;
};

class Script {
public:
    // Throws InputError "FILE:LINE: what is wrong" for the first bad line.
    static Script parse(const std::string& path);
    // `name` stands for the file in messages; relative screenshots go to `folder`.
    static Script parseText(std::string_view text, std::string name, std::filesystem::path folder = {});

    const std::string& name() const { return name_; }
    // In the order they run.
    const std::vector<ScriptStep>& steps() const { return steps_; }
    // The time of `end`, or else that of the last step (a hold's release).
    Picos endTime() const;
    // The steps from `time` on only, for a run from a state saved then: the
    // earlier ones are in the state already (a hold's release among them).
    Script from(Picos time) const;

private:
    std::string name_;
    std::vector<ScriptStep> steps_;
};

struct ScriptResult {
    unsigned checksHeld = 0;
    // One "FILE:LINE: ..." per failed check or screenshot that could not be written.
    std::vector<std::string> failures;
    unsigned checksNotRun = 0;  // the run stopped before their time
    bool completed = false;     // every step ran
    StopReason stop = StopReason::TimeReached;
    Picos endedAt = 0;
};

// Receives each failure as it happens, and notes (a screenshot of a dark panel).
using ScriptLog = std::function<void(const std::string&)>;

// A press, release or hold goes on the board's own input queue, so it lands
// on its exact time whatever drives the board; false for any other step.
bool queueScriptInput(Board& board, const ScriptStep& step);

// Carries out any other step, at its time: typing, a screenshot, a check (its
// outcome counted in `result`), bounce. True for `end`.
bool performScriptStep(Board& board, const Script& script, const ScriptStep& step, ScriptResult& result,
                       const ScriptLog& log);

// Runs `board` through the script's steps (in step with the wall clock with
// options.realtime). Stops early at a fault in strict mode or an external stop.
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
