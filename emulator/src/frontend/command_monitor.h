// vuzo-emu --monitor: commands taken while the board runs, each answered
// with one line that begins "ok: " or "error: ". Every script action (see
// script.h) is a command, carried out at the board's present time:
//
//   hold left 300ms | press key 5 | release key 5 | type "x" | bounce on 2ms
//   screenshot FILE | save-state FILE | expect console "TEXT"
//
// and besides them: pause, continue, time (board time and instructions),
// load-state FILE, quit (or end), help. Files are relative to the current
// folder. Inputs go through the session, which records them (--record).
#pragma once

#include <string>
#include <string_view>

#include "board/s3cev40.h"
#include "frontend/live_session.h"
#include "frontend/monitor_channel.h"

namespace vuzo {

class CommandMonitor {
public:
    enum class Control { Run, Hold, Quit };

    CommandMonitor(Board& board, LiveSession& session, MonitorChannel& channel);

    // Answers every command that has come in, waiting up to `waitMs` for
    // one; what the run is to do next.
    Control service(int waitMs);
    // The answer to one command line ("" for a blank line: none is sent).
    std::string answer(std::string_view line);

    bool paused() const { return paused_; }
    bool quitRequested() const { return quit_; }
    unsigned commands() const { return commands_; }

private:
    std::string control(const std::string& word, std::string_view rest);

    Board& board_;
    LiveSession& session_;
    MonitorChannel& channel_;
    bool paused_ = false;
    bool quit_ = false;
    unsigned commands_ = 0;
};

}  // namespace vuzo
