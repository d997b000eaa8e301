// vuzo-emu --record FILE: what a live session (the window, the monitor)
// does to the board from outside, as a script that --script replays
// headless with the same console and pictures. Only what comes from
// outside is written (presses, releases, holds, typed bytes, bounce), at
// the board time it was applied; everything else follows from it, the
// board being deterministic. Each line is written as it happens, so a
// session that is killed leaves what it did.
//
// A session that loads a state starts the file over: from then on it is
// the record of a session from that state, replayed with --load-state.
#pragma once

#include <fstream>
#include <string>

#include "frontend/script.h"

namespace vuzo {

class SessionRecorder {
public:
    // Throws InputError naming `path` if it cannot be written.
    SessionRecorder(std::string path, Picos start, const std::string& fromState = {});

    // Writes the step's line if it is an input; anything else is not recorded.
    void note(const ScriptStep& step);
    // The board was loaded from `state`: the record begins again, from there.
    void restart(Picos start, const std::string& state);
    // The session ended at `end`: the script's end.
    void finish(Picos end);

    const std::string& path() const { return path_; }
    unsigned lines() const { return lines_; }

private:
    void begin(Picos start, const std::string& state);
    void write(const std::string& line);

    std::string path_;
    std::ofstream out_;
    unsigned lines_ = 0;
    bool finished_ = false;
};

// A step as the script line that gives it back ("at 1.5s hold left 300ms");
// empty for the kinds a recording does not hold.
std::string recordedLine(const ScriptStep& step);

}  // namespace vuzo
