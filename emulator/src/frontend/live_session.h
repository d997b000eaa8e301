// What a live session (the window, the monitor) does to the board besides
// running it: inputs from outside, applied at the board's present time and
// recorded (see SessionRecorder); and states saved and loaded while it runs.
#pragma once

#include <optional>
#include <string>

#include "board/s3cev40.h"
#include "board/state_file.h"
#include "frontend/script.h"
#include "frontend/session_recorder.h"

namespace vuzo {

class LiveSession {
public:
    // `recorder` may be null (nothing recorded); `loadedState`: the file the
    // board was loaded from before the session, if any.
    LiveSession(Board& board, SessionRecorder* recorder, std::string loadedState = {});

    void press(Input input) { perform(ScriptStep{0, 0, ScriptStep::Press{input}}); }
    void release(Input input) { perform(ScriptStep{0, 0, ScriptStep::Release{input}}); }
    void type(const std::string& bytes) { perform(ScriptStep{0, 0, ScriptStep::Type{bytes}}); }

    // Carries out `step` now, whatever time it names, as a script would at
    // its time; an input is recorded. What went wrong (a check that failed,
    // a file that could not be written), or nothing.
    std::optional<std::string> perform(ScriptStep step);

    // Throws InputError naming the file. A load starts the record over.
    StateFileInfo saveState(const std::string& path);
    StateFileInfo loadState(const std::string& path);
    // The state saved or loaded last ("": none), which the window's load key takes.
    const std::string& lastState() const { return lastState_; }
    // How many states were loaded: a caller keeping to the wall clock
    // starts over from the board's new time when this changes.
    unsigned loads() const { return loads_; }

private:
    Board& board_;
    SessionRecorder* recorder_;
    Script noScript_;  // what performScriptStep names in its messages
    std::string lastState_;
    unsigned loads_ = 0;
};

}  // namespace vuzo
