// A GDB remote server for the board: one debugger at a time on a TCP port of
// the loopback interface. It gives gdb a target description with the core
// registers and the banked registers of every mode (target_description.h),
// reads and writes memory through the bus (a write drops the CPU's
// translations of the bytes, so patched or loaded code runs as written), and
// runs the board in slices of emulated time so that an interrupt request
// (Ctrl-C) from the debugger is seen while it runs. Emulated time passes only
// while the debugger lets the board run.
//
// Software and hardware breakpoints are the same thing here: the CPU loop
// checks them (see ArmCpu::setBreakpoints). Write, read and access
// watchpoints (Z2-Z4) are the CPU's too (ArmCpu::setWatchpoints): the stop
// comes after the accessing instruction and names the accessed address.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/time.h"
#include "cpu/arm_cpu.h"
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

    // RunEnded: the board reached the run's end (setRunEnd) while the
    // debugger let it run; the debugger is told the target exited.
    enum class End { Detached, Killed, Disconnected, RunEnded };
    // Waits for a debugger and serves it until it detaches, kills the
    // target, goes away or the run ends.
    End serveOneClient();
    // True when a debugger is waiting to attach (serveOneClient will not block).
    bool clientWaiting() const;
    // Board time at which the run ends (default: never).
    void setRunEnd(Picos end) { runEnd_ = end; }

private:
    void sendPacket(const std::string& payload);
    bool receive(std::vector<gdb::PacketEvent>& events, bool wait);
    std::string handle(const gdb::Command& command, bool& resumed, bool& ended);
    std::string resume();
    std::string stopReply(StopReason reason) const;
    std::string readRegisters() const;
    std::uint32_t registerValue(int number) const;
    bool setRegister(int number, std::uint32_t value);
    void updateBreakpoints();
    std::string changeWatchpoint(const gdb::Breakpoint& request);
    void clearWatchpoints();

    Board& board_;
    int listener_ = -1;
    int client_ = -1;
    std::uint16_t port_ = 0;
    gdb::PacketReader reader_;
    std::set<std::uint32_t> breakpoints_;
    std::vector<Watchpoint> watchpoints_;
    std::string lastReply_;
    bool interruptSeen_ = false;
    Picos runEnd_ = kNever;
    bool runEnded_ = false;
};

}  // namespace vuzo
