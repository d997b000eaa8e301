// A GDB remote server for the board: one debugger at a time on a TCP port of
// the loopback interface; another that connects meanwhile is refused at once
// with an error reply it shows ("Remote failure reply: E.vuzo-emu: ...")
// and the connection closed, as the serial port refuses a second terminal. It gives gdb a target description with the core
// registers and the banked registers of every mode (target_description.h),
// reads and writes memory through the bus (a write drops the CPU's
// translations of the bytes, so patched or loaded code runs as written), and
// lets the board run in slices of emulated time, looking at the socket in
// between, so that an interrupt request (Ctrl-C) from the debugger is seen
// while it runs. Emulated time passes only while the debugger lets the board
// run. The board runs either in serveOneClient's own loop or in the host's
// (service/takeStop/runEnded), so that a window or a script can go on
// around a debugged board.
//
// It also runs the board backwards (reverse-stepi, reverse-continue and the
// rest of gdb's reverse commands, through the bs and bc packets), from the
// states an ExecutionHistory keeps while the debugger is attached; a
// watchpoint in reverse stops after the last access before the present one,
// where gdb steps back over it and shows the old value and the writer.
//
// Software and hardware breakpoints are the same thing here: the CPU loop
// checks them (see ArmCpu::setBreakpoints); one is set or removed at the same
// cost however many are set. Write, read and access
// watchpoints (Z2-Z4) are the CPU's too (ArmCpu::setWatchpoints): the stop
// comes before the accessing instruction, as gdb expects of an ARM target,
// and names the accessed address.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/time.h"
#include "cpu/arm_cpu.h"
#include "debug/execution_history.h"
#include "debug/gdb_packets.h"

namespace vuzo {

class Board;

class GdbServer {
public:
    // Listens on 127.0.0.1:`port`; port 0 picks a free one (see port()).
    GdbServer(Board& board, std::uint16_t port);
    ~GdbServer();
    GdbServer(const GdbServer&) = delete;
    GdbServer& operator=(const GdbServer&) = delete;

    std::uint16_t port() const { return port_; }

    // How a session ended. RunEnded: the board reached the run's end while
    // the debugger let it run (the debugger is told the program exited).
    enum class End { Detached, Killed, Disconnected, RunEnded };
    // Called with the end of every session.
    void setSessionListener(std::function<void(End)> listener) { onSessionEnd_ = std::move(listener); }

    // For a host loop that runs the board itself (the runner, the window),
    // between slices of board time: accepts a debugger that is waiting,
    // reads what it has sent and answers, waiting up to `waitMs` (-1: for
    // good) for a packet while the debugger holds the board.
    enum class Control {
        Run,     // no debugger, or it lets the board run
        Hold,    // the debugger holds the board: do not run it
        EndRun,  // the debugger killed the board: end the run
    };
    Control service(int waitMs = 0);
    // The host's run of the board stopped with `reason`. True if that was
    // the debugger's stop (a breakpoint, a watchpoint or a fault while the
    // debugger let the board run): the debugger has been told and holds the
    // board now.
    bool takeStop(StopReason reason);
    // The run's time is up: a debugger that lets the board run hears that
    // the program exited.
    void runEnded();

    // Waits for a debugger and serves it, running the board while it lets
    // it, until it detaches, kills the target, goes away or the run ends.
    End serveOneClient();
    // True when a debugger is waiting to attach; waits up to `waitMs` (-1: for good) for one.
    bool clientWaiting(int waitMs = 0) const;
    // Board time at which serveOneClient's run ends (default: never).
    void setRunEnd(Picos end) { runEnd_ = end; }
    const ExecutionHistory& history() const { return history_; }

private:
    enum class State { NoClient, Halted, Running };
    void attach();
    void refuseNewcomers();
    void closeRefused(bool all);
    void endSession(End end);
    void halt(const std::string& stopPacket);  // tells the debugger the board stopped
    void process(const gdb::PacketEvent& event);
    void sendRaw(std::string_view bytes);
    void sendPacket(const std::string& payload);
    bool receive(std::vector<gdb::PacketEvent>& events, int waitMs);
    std::string handle(const gdb::Command& command);
    std::string stopReply(StopReason reason) const;
    std::string readRegisters() const;
    std::uint32_t registerValue(int number) const;
    bool setRegister(int number, std::uint32_t value);
    // The debugger's breakpoints on the CPU afresh, with the history's own stop.
    void updateBreakpoints();
    std::string changeWatchpoint(const gdb::Breakpoint& request);
    void clearWatchpoints();
    // The debugger's breakpoints and watchpoints on the CPU again, after the history ran the board.
    void restoreStops();
    std::string reverseStep();
    std::string reverseContinue();

    Board& board_;
    int listener_ = -1;
    int client_ = -1;
    // Refused connections, told why and shut for writing: closed once the
    // other side has closed (or after a while), so the reason is not lost to
    // a reset.
    struct Refused {
        int fd;
        std::chrono::steady_clock::time_point until;
    };
    std::vector<Refused> refused_;
    std::uint16_t port_ = 0;
    gdb::PacketReader reader_;
    // What the debugger has set, for the history to look back for.
    std::set<std::uint32_t> breakpoints_;
    std::vector<Watchpoint> watchpoints_;
    std::string lastReply_;
    State state_ = State::NoClient;
    bool killed_ = false;  // the last session killed the board
    Picos runEnd_ = kNever;
    std::function<void(End)> onSessionEnd_;
    ExecutionHistory history_;
};

}  // namespace vuzo
